/*
 * Maps the FLORES-200 codes the engine accepts to the translation model's target-language tags,
 * through one constant table searched in order. language_tags exposes the whole table, and
 * madlad_tag looks up a single code.
 */
#include "engine-program/languages.h"

namespace pel::engine_program {
namespace {

// Several codes may share a tag, as both Chinese scripts and the Persian aliases do, but each code
// appears only once, so the first match in a lookup is the only one. The aliases stay last so that
// language_tags lists the table's rows before them.
constexpr LanguageTag kTags[] = {
    {"eng_Latn", "<2en>"},
    {"fas_Arab", "<2fa>"},
    {"arb_Arab", "<2ar>"},
    {"vie_Latn", "<2vi>"},
    {"tha_Thai", "<2th>"},
    {"spa_Latn", "<2es>"},
    {"fra_Latn", "<2fr>"},
    {"deu_Latn", "<2de>"},
    {"rus_Cyrl", "<2ru>"},
    {"zho_Hans", "<2zh>"},
    {"jpn_Jpan", "<2ja>"},
    {"kor_Hang", "<2ko>"},
    {"tur_Latn", "<2tr>"},
    {"hin_Deva", "<2hi>"},
    {"por_Latn", "<2pt>"},
    {"ita_Latn", "<2it>"},
    {"ind_Latn", "<2id>"},
    {"heb_Hebr", "<2he>"},
    {"zho_Hant", "<2zh>"},
    {"nld_Latn", "<2nl>"},
    {"pol_Latn", "<2pl>"},
    {"ukr_Cyrl", "<2uk>"},
    {"ben_Beng", "<2bn>"},
    {"urd_Arab", "<2ur>"},
    {"swh_Latn", "<2sw>"},
    {"tam_Taml", "<2ta>"},
    {"tel_Telu", "<2te>"},
    {"mar_Deva", "<2mr>"},
    {"guj_Gujr", "<2gu>"},
    {"kan_Knda", "<2kn>"},
    {"mal_Mlym", "<2ml>"},
    {"pan_Guru", "<2pa>"},
    {"amh_Ethi", "<2am>"},
    {"khm_Khmr", "<2km>"},
    {"lao_Laoo", "<2lo>"},
    {"mya_Mymr", "<2my>"},
    {"nep_Deva", "<2ne>"},
    {"sin_Sinh", "<2si>"},
    {"ell_Grek", "<2el>"},
    {"ces_Latn", "<2cs>"},
    {"ron_Latn", "<2ro>"},
    {"hun_Latn", "<2hu>"},
    {"swe_Latn", "<2sv>"},
    {"dan_Latn", "<2da>"},
    {"fin_Latn", "<2fi>"},
    {"nob_Latn", "<2no>"},
    {"bul_Cyrl", "<2bg>"},
    {"srp_Cyrl", "<2sr>"},
    {"hrv_Latn", "<2hr>"},
    {"slk_Latn", "<2sk>"},
    {"cat_Latn", "<2ca>"},
    {"eus_Latn", "<2eu>"},
    {"glg_Latn", "<2gl>"},
    {"aze_Latn", "<2az>"},
    {"kaz_Cyrl", "<2kk>"},
    {"uzb_Latn", "<2uz>"},
    {"hye_Armn", "<2hy>"},
    {"kat_Geor", "<2ka>"},
    {"mon_Cyrl", "<2mn>"},
    {"tgl_Latn", "<2tl>"},
    {"msa_Latn", "<2ms>"},
    {"afr_Latn", "<2af>"},
    {"zul_Latn", "<2zu>"},
    {"yor_Latn", "<2yo>"},
    {"hau_Latn", "<2ha>"},
    {"som_Latn", "<2so>"},
    // Aliases the pages accept for Persian and Nepali.
    {"pes_Arab", "<2fa>"},
    {"pes_Latn", "<2fa>"},
    {"npi_Deva", "<2ne>"},
};

}  // namespace

// The span covers the static constexpr array, so it stays valid for the program's whole run.
std::span<const LanguageTag> language_tags() { return kTags; }

// A linear scan with exact comparison: "eng_Latn" gives "<2en>", while "ENG_Latn" or an unlisted
// code gives nothing. The returned view points into the static table.
std::optional<std::string_view> madlad_tag(std::string_view flores) {
  for (const auto& row : kTags) {
    if (row.flores == flores) return row.tag;
  }
  return std::nullopt;
}

}  // namespace pel::engine_program
