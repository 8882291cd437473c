#pragma once
// The wire format between the injected bridge and native code.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::desktop {

struct IpcMessage {
  std::string command;
  nlohmann::json args;  // always an object
};

// Parses {"cmd": string, "args": object}. Missing or null args count as {}.
Result<IpcMessage> parse_ipc_message(std::string_view text);

// Commands of the layer itself are named "module.action" ("window.hide"); application commands
// are plain snake_case names and never contain a dot.
bool is_layer_command(std::string_view command);

// The reply texts the bridge turns into a resolved or rejected promise.
std::string resolve_text(const nlohmann::ordered_json& value);
std::string reject_text(std::string_view message);

// Errors the layer gives for commands it cannot run.
std::string command_not_found(std::string_view command);

// Only pages served from our own scheme may talk to native code.
bool is_own_page(std::string_view uri);
// An object address one of our pages made ("blob:pelundra://localhost/<id>").
bool is_own_blob(std::string_view uri);

inline constexpr std::string_view kOrigin = "pelundra://localhost";

}  // namespace pel::desktop
