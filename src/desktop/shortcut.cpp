/*
 * Translates "Control+Shift+T"-style names into GTK's "<Control><Shift>T" by reading modifiers up
 * to the last '+' and then one alphanumeric key; anything else is an error.
 */
#include "desktop/shortcut.h"

#include <array>
#include <utility>

namespace pel::desktop {

Result<std::string> to_gtk_accelerator(std::string_view accelerator) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kModifiers{{
      {"Control", "<Control>"},
      {"Ctrl", "<Control>"},
      {"Shift", "<Shift>"},
      {"Alt", "<Alt>"},
      {"Super", "<Super>"},
      {"Meta", "<Meta>"},
  }};
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    const auto plus = rest.find('+');
    const std::string_view part = rest.substr(0, plus);
    // An empty part is an error: empty input, a leading or doubled '+', or a trailing '+'
    // ("Control+").
    if (part.empty()) break;
    if (plus == std::string_view::npos) {
      // The key: a single letter or digit, or a named key such as F5.
      bool simple = true;
      for (char c : part) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
          simple = false;
        }
      }
      // Only ASCII letters and digits are accepted. "Control+F5" gives "<Control>F5", "T" alone
      // gives "T", and "Control+-" is refused.
      if (!simple) break;
      out += part;
      return out;
    }
    bool known = false;
    // Names match case-sensitively ("ctrl" fails). "Ctrl" and "Control" both give <Control>, and a
    // repeated modifier is written twice.
    for (const auto& [name, tag] : kModifiers) {
      if (name == part) {
        out += tag;
        known = true;
      }
    }
    if (!known) break;
    rest.remove_prefix(plus + 1);
  }
  return err("not a valid shortcut: " + std::string(accelerator));
}

}  // namespace pel::desktop
