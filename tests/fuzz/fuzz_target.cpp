// One libFuzzer entry; CMake builds it once per target with PELUNDRA_FUZZ_TARGET set to the
// target's enumerator.

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pel::ocr::fuzz::check_input(pel::ocr::fuzz::Target::PELUNDRA_FUZZ_TARGET, {data, size});
  return 0;
}
