#pragma once
// The bodies behind the command table (router.cpp), by subsystem. A task body runs on the
// blocking pool and returns its answer; a main body runs on the main thread and answers through
// the reply, which it may keep for a later main-loop callback.

#include <chrono>
#include <memory>
#include <string_view>

#include "desktop/args.h"
#include "desktop/desktop.h"
#include "lib/context.h"
#include "os/process.h"
#include "util/json.h"
#include "util/result.h"

namespace pel::lib {

using desktop::ArgDecoder;
using ReplyPtr = std::unique_ptr<desktop::Reply>;

// Shell (shell_commands.cpp): opening https links and reading the clipboard. A link goes to the
// desktop's opener, which is watched until it ends (`kOpenerWatch`), so that one that opens
// nothing (no browser) is the command's error however long it searched before giving up; the
// command therefore runs on the blocking pool.
inline constexpr std::chrono::milliseconds kOpenerWatch{std::chrono::hours{24}};
Status open_external(std::string_view url, const os::WatchedStart& start);
Result<ordered_json> open_external_task(AppContext& app, ArgDecoder& args);
void read_clipboard_text_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
// The Batch tab's "Add a folder": the system's folder chooser over the main window, and the
// chosen folder's files handed to its page (Desktop::choose_folder); null when none was chosen.
void batch_choose_folder_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
// The main page's word on whether it holds an unsaved translation, and its close once the person
// answered what to do with it.
void main_unsaved_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void close_main_window_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);

// The quick panel (quick_commands.cpp): hiding it, handing its text to the main window, and its
// page's report that it listens for the clipboard text.
void quick_hide_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void quick_expand_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void quick_ready_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);

// Engine (engine_commands.cpp), over the shared EngineCore.
void engine_status_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void engine_disk_usage_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void engine_cancel_install_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
Result<ordered_json> engine_install_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> engine_uninstall_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> engine_translate_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> engine_embed_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> engine_ensure_judge_task(AppContext& app, ArgDecoder& args);

// Batch output and job files (file_commands.cpp).
Result<ordered_json> batch_write_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> batch_reveal_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> batch_open_folder_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> job_load_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> job_save_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> job_clear_task(AppContext& app, ArgDecoder& args);

// Text recognition and screen capture (ocr_commands.cpp), over the shared OcrState.
Result<ordered_json> ocr_file_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> ocr_region_task(AppContext& app, ArgDecoder& args);
void ocr_capture_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void ocr_get_screen_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void ocr_cancel_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);
void ocr_file_cancel_command(AppContext& app, ArgDecoder& args, ReplyPtr reply);

// The site proxy (net_commands.cpp).
Result<ordered_json> net_request_task(AppContext& app, ArgDecoder& args);

// The account's session token in the credential store (account_commands.cpp): one fixed item,
// read, stored and removed; no command names any other item.
Result<ordered_json> account_token_get_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> account_token_set_task(AppContext& app, ArgDecoder& args);
Result<ordered_json> account_token_clear_task(AppContext& app, ArgDecoder& args);

}  // namespace pel::lib
