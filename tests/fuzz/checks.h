#pragma once
// What every fuzz target checks on one input, shared by the libFuzzer targets and by the test
// that replays the inputs fuzzing has found. A broken expectation prints what broke and aborts.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pel::ocr::fuzz {

enum class Target { kPicture, kPng, kJpeg, kGif, kWebp, kTiff, kBmp, kBase64, kGreyPage };

inline constexpr Target kAllTargets[] = {
    Target::kPicture, Target::kPng, Target::kJpeg,   Target::kGif,      Target::kWebp,
    Target::kTiff,    Target::kBmp, Target::kBase64, Target::kGreyPage,
};

// The target's name: its executable is fuzz_<name>, its finds live in finds/<name>/.
std::string_view target_name(Target target);
std::optional<Target> target_named(std::string_view name);

// Runs the input through the target's code and checks the outcome:
// - decoders: success gives a non-empty RGBA picture within the decode limit whose buffer is
//   exactly width × height × 4 bytes; failure gives a reason; small pictures survive a PNG
//   round trip unchanged;
// - base64: what decodes re-encodes to the same text, and the input's own encoding decodes back;
// - grey page: the first two bytes give a width, the rest are grey pixels; evening out the
//   contrast and enlarging keep the picture's size rules, and a flat picture stays flat.
void check_input(Target target, std::span<const std::uint8_t> input);

}  // namespace pel::ocr::fuzz
