#pragma once
// Files that pages offer for download (a temporary link to a blob with a download name) are
// saved where the user says in a save dialog, which proposes the offered name in the Downloads
// folder and asks before it replaces a file. Left alone, WebKit would save silently and replace
// a same-named file. A download is written under a temporary name beside its destination and
// takes its name only once it is complete.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pel::desktop::gtk {

// How one download ended: whether the file now stands under its name, and when it does not
// because the save failed (rather than a cancelled dialog), why, in the system's words.
struct DownloadEnd {
  bool saved = false;
  std::string error;
};

// With a folder (automation runs, where no one answers a dialog) every download goes into it
// under the offered name, or under a numbered variant of it when that name is taken. Main
// thread; the context outlives nothing here. `ended` hears of every download once it is over.
void handle_downloads(WebKitWebContext* context, std::optional<std::filesystem::path> folder,
                      std::function<void(const DownloadEnd&)> ended);

}  // namespace pel::desktop::gtk
