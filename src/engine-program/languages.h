#pragma once
// The translation model's target-language tags ("<2de>") for the FLORES-200 codes the pages
// send. The rows follow the pages' language table (web/pipeline/languages.ts) and its aliases.

#include <optional>
#include <span>
#include <string_view>

namespace pel::engine_program {

struct LanguageTag {
  std::string_view flores;
  std::string_view tag;
};

// Every code the engine accepts, the table's rows first, then the aliases.
std::span<const LanguageTag> language_tags();

// The tag for a FLORES-200 code (exact, case-sensitive), or nothing for an unknown code.
std::optional<std::string_view> madlad_tag(std::string_view flores);

}  // namespace pel::engine_program
