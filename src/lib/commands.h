#pragma once
// The small commands of the shell: opening https links and reading the clipboard.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "lib/args.h"
#include "lib/context.h"
#include "os/process.h"
#include "util/result.h"

namespace pel::lib {

using Spawner = os::ProcessStart;

// Opens an https link in the user's browser (xdg-open with the link as its only argument).
Status open_external(std::string_view url, const Spawner& spawn);

void open_external_command(AppContext& app, const Args& args,
                           std::unique_ptr<desktop::Reply> reply);
void read_clipboard_text_command(AppContext& app, const Args& args,
                                 std::unique_ptr<desktop::Reply> reply);

}  // namespace pel::lib

namespace pel::lib {

// Task bodies over the subsystems: decode the arguments, run the body, answer JSON.
Result<nlohmann::json> net_request_task(AppContext& app, const Args& args);
Result<nlohmann::json> batch_write_task(AppContext& app, const Args& args);
Result<nlohmann::json> batch_reveal_task(AppContext& app, const Args& args);
Result<nlohmann::json> batch_open_folder_task(AppContext& app, const Args& args);
Result<nlohmann::json> job_load_task(AppContext& app, const Args& args);
Result<nlohmann::json> job_save_task(AppContext& app, const Args& args);
Result<nlohmann::json> job_clear_task(AppContext& app, const Args& args);
Result<nlohmann::json> ocr_file_task(AppContext& app, const Args& args);

}  // namespace pel::lib

namespace pel::lib {

// The engine's commands over the shared EngineCore.
void engine_status_command(AppContext& app, const Args& args,
                           std::unique_ptr<desktop::Reply> reply);
void engine_disk_usage_command(AppContext& app, const Args& args,
                               std::unique_ptr<desktop::Reply> reply);
void engine_cancel_install_command(AppContext& app, const Args& args,
                                   std::unique_ptr<desktop::Reply> reply);
Result<nlohmann::json> engine_install_task(AppContext& app, const Args& args);
Result<nlohmann::json> engine_uninstall_task(AppContext& app, const Args& args);
Result<nlohmann::json> engine_translate_task(AppContext& app, const Args& args);
Result<nlohmann::json> engine_embed_task(AppContext& app, const Args& args);
Result<nlohmann::json> engine_ensure_judge_task(AppContext& app, const Args& args);

}  // namespace pel::lib
