/*
 * Parses bridge messages into a command name and an argument object, builds the reply texts for a
 * resolved or rejected promise, and tells addresses of the app's own pages and blobs from all
 * others. None of these functions keeps state.
 */
#include "desktop/ipc.h"

#include "util/json.h"

namespace pel::desktop {

Result<IpcMessage> parse_ipc_message(std::string_view text) {
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object and
  // so takes the malformed branch.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string()) {
    return err("malformed IPC message");
  }
  IpcMessage m{j["cmd"].get<std::string>(), nlohmann::json::object()};
  // Absent or null args keep the empty object set above, so handlers can always look args up by
  // key.
  if (j.contains("args") && !j["args"].is_null()) {
    if (!j["args"].is_object()) return err("malformed IPC message: args must be an object");
    m.args = std::move(j["args"]);
  }
  return m;
}

bool is_layer_command(std::string_view command) {
  return command.find('.') != std::string_view::npos;
}

std::string resolve_text(const nlohmann::ordered_json& value) {
  // Written around the value rather than by copying it into an answer object: a value may hold
  // tens of megabytes of text.
  return dump_json_framed(R"({"ok":)", value, "}");
}

std::string reject_text(std::string_view message) {
  return dump_json(nlohmann::json{{"err", std::string(message)}});
}

std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

bool is_own_blob(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  return uri.substr(0, kBlob.size()) == kBlob && is_own_page(uri.substr(kBlob.size()));
}

bool is_own_page(std::string_view uri) {
  return uri.size() > kOrigin.size() && uri.substr(0, kOrigin.size()) == kOrigin &&
         uri[kOrigin.size()] == '/';
}

}  // namespace pel::desktop
