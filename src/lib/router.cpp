/*
 * Dispatches a page invocation by its command name against the static command table. A row with an
 * empty task word runs its main body at once on the calling thread and hands it the reply. Any
 * other row moves the invocation into a shared pointer and runs both decoding and body on the
 * blocking pool. There the row's task word goes to run_blocking, and the answer goes out through
 * reply_with.
 */
#include "lib/router.h"

#include <algorithm>
#include <string>

#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {
bool handle_invoke(AppContext& app, std::span<const Command> table, desktop::Invocation& inv,
                   BlockingPool& pool) {
  // A linear search in which the first row with the exact name wins, so each name must appear once
  // for its row to be reached.
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const Command& c) { return c.name == inv.command; });
  if (it == table.end()) return false;
  const Command& command = *it;
  if (command.task_word.empty()) {
    desktop::ArgDecoder args(inv.args, command.name);
    command.main(app, args, std::move(inv.reply));
    return true;
  }
  // The task owns the invocation; the command table and the context outlive every task.
  auto shared = std::make_shared<desktop::Invocation>(std::move(inv));
  Status started = pool.spawn([&app, &command, shared] {
    // The decoder is built inside the task, so argument decoding also happens on the pool thread.
    desktop::ArgDecoder args(shared->args, command.name);
    reply_with(*shared->reply, run_blocking<nlohmann::ordered_json>(
                                   command.task_word, [&] { return command.task(app, args); }));
  });
  // If the pool refuses the task, the reply is rejected here, for example "install task failed:
  // <error>" for engine_install. True is still returned because the invocation has already been
  // taken.
  if (!started) {
    shared->reply->reject(std::string(command.task_word) + " task failed: " + started.error());
  }
  return true;
}

std::span<const Command> command_table() {
  // Each row is {name, task word, main body, task body}. Main rows leave the task word and task
  // body empty, and several rows share a word, such as "ocr" and "token".
  static const Command kTable[] = {
      {"engine_status", {}, &engine_status_command, {}},
      {"engine_install", "install", {}, &engine_install_task},
      {"engine_cancel_install", {}, &engine_cancel_install_command, {}},
      {"engine_uninstall", "uninstall", {}, &engine_uninstall_task},
      {"engine_translate", "translate", {}, &engine_translate_task},
      {"engine_embed", "embed", {}, &engine_embed_task},
      {"engine_ensure_judge", "checker", {}, &engine_ensure_judge_task},
      {"engine_disk_usage", {}, &engine_disk_usage_command, {}},
      {"ocr_file", "ocr", {}, &ocr_file_task},
      {"ocr_region", "ocr", {}, &ocr_region_task},
      {"ocr_capture", {}, &ocr_capture_command, {}},
      {"ocr_get_screen", {}, &ocr_get_screen_command, {}},
      {"ocr_cancel", {}, &ocr_cancel_command, {}},
      {"ocr_file_cancel", {}, &ocr_file_cancel_command, {}},
      {"batch_write", "batch write", {}, &batch_write_task},
      {"batch_reveal", "reveal", {}, &batch_reveal_task},
      {"batch_open_folder", "batch folder", {}, &batch_open_folder_task},
      {"batch_choose_folder", {}, &batch_choose_folder_command, {}},
      {"job_load", "job load", {}, &job_load_task},
      {"job_save", "job save", {}, &job_save_task},
      {"job_clear", "job clear", {}, &job_clear_task},
      {"net_request", "request", {}, &net_request_task},
      {"account_token_get", "token", {}, &account_token_get_task},
      {"account_token_set", "token", {}, &account_token_set_task},
      {"account_token_clear", "token", {}, &account_token_clear_task},
      {"open_external", "open", {}, &open_external_task},
      {"quick_expand", {}, &quick_expand_command, {}},
      {"quick_hide", {}, &quick_hide_command, {}},
      {"quick_ready", {}, &quick_ready_command, {}},
      {"read_clipboard_text", {}, &read_clipboard_text_command, {}},
      {"main_unsaved", {}, &main_unsaved_command, {}},
      {"close_main_window", {}, &close_main_window_command, {}},
  };
  return kTable;
}

}  // namespace pel::lib
