#pragma once
// The command router: the closed set of application commands the pages may invoke.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "desktop/args.h"
#include "desktop/desktop.h"
#include "lib/blocking.h"
#include "lib/context.h"
#include "util/result.h"

namespace pel::lib {

// A command answered on the main thread before the router returns (or, for the clipboard, from
// a later main-loop callback).
using MainBody =
    std::function<void(AppContext&, desktop::ArgDecoder&, std::unique_ptr<desktop::Reply>)>;
// A command whose decoding and body run on the blocking pool.
using TaskBody = std::function<Result<nlohmann::ordered_json>(AppContext&, desktop::ArgDecoder&)>;

struct Command {
  std::string_view name;
  // The word that begins "<word> task failed: ..." when the body does not complete; empty for a
  // command that runs on the main thread.
  std::string_view task_word;
  MainBody main;
  TaskBody task;
};

// The application's commands, in table order: the one list of their names and task words.
std::span<const Command> command_table();

// Takes the invocation when its name is in the table (exact, case-sensitive) and returns true;
// returns false otherwise, leaving the reply untouched.
bool handle_invoke(AppContext& app, std::span<const Command> table, desktop::Invocation& inv,
                   BlockingPool& pool);

}  // namespace pel::lib
