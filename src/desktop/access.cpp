/*
 * Answers whether a window may run one of the layer's commands: any single rule that names both
 * the command and the window's label grants it.
 */
#include "desktop/access.h"

#include <algorithm>

namespace pel::desktop {

bool is_allowed(std::span<const AccessRule> rules, std::string_view command,
                std::string_view window_label) {
  return std::any_of(rules.begin(), rules.end(), [&](const AccessRule& r) {
    // Both matches are exact and case-sensitive, so a rule with an empty window list grants
    // nothing.
    return r.command == command &&
           std::find(r.windows.begin(), r.windows.end(), window_label) != r.windows.end();
  });
}

std::string refusal_message(std::string_view command, std::string_view window_label) {
  return std::string(command) + " not allowed on window " + std::string(window_label);
}

}  // namespace pel::desktop
