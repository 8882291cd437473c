#include "lib/command_body.h"
#include "lib/commands.h"
#include "ocr/ocr_file.h"

namespace pel::lib {

Result<ordered_json> ocr_file_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(
      args, [](ArgDecoder& d) { return d.finish(d.string("imageBase64")); },
      [](const std::string& image) { return ocr::ocr_file(image); });
}

}  // namespace pel::lib
