/*
 * Recognition and screen-capture bodies over the shared OcrState. File recognition can be tied to
 * a run id chosen by the page, so ocr_file_cancel can stop it through that state's
 * FileRecognitions. Region recognition, capture, screen fetch and cancel pass the desktop and the
 * state to the ocr functions.
 */
#include <memory>
#include <optional>
#include <string>

#include "lib/command_body.h"
#include "lib/commands.h"
#include "ocr/ocr_file.h"
#include "ocr/screen_capture.h"

namespace pel::lib {
namespace {

// The shared state every capture command works on; it exists for the whole process.
ocr::OcrState& ocr_state(AppContext& app) { return *app.state.ocr; }

}  // namespace

struct OcrFileArgs {
  std::string image_base64;
  // Picked by the page, so that it can stop this recognition with ocr_file_cancel.
  std::optional<std::string> run_id;
};

Result<ordered_json> ocr_file_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(
      args,
      [](ArgDecoder& d) {
        return d.finish(OcrFileArgs{d.string("imageBase64"), d.opt_string("runId")});
      },
      [&app](const OcrFileArgs& a) -> Result<std::string> {
        // Without a run id, or without an OcrState, recognition runs with no stop flag. The null
        // check comes first because ocr_state dereferences the pointer.
        if (!a.run_id || !app.state.ocr) return ocr::ocr_file(a.image_base64);
        // files and id are declared before stop, so both are set when begin(id) runs. The
        // destructor calls end(id) on every way out of this lambda, including an error from
        // ocr_file.
        struct Run {
          ocr::FileRecognitions& files;
          const std::string& id;
          std::shared_ptr<ocr::StopFlag> stop = files.begin(id);
          ~Run() { files.end(id); }
        } run{ocr_state(app).files, *a.run_id};
        return ocr::ocr_file(a.image_base64, run.stop.get());
      });
}

void ocr_file_cancel_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(
                         args, [](ArgDecoder& d) { return d.finish(d.string("runId")); },
                         [&app](const std::string& run_id) -> Result<Unit> {
                           // With no OcrState there is nothing to stop, and the reply still
                           // resolves.
                           if (app.state.ocr) ocr_state(app).files.stop(run_id);
                           return Unit{};
                         }));
}

Result<ordered_json> ocr_region_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(
      args,
      [](ArgDecoder& d) {
        return d.finish(ocr::RegionSelection{d.f64("x"), d.f64("y"), d.f64("w"), d.f64("h")});
      },
      [&app](const ocr::RegionSelection& s) {
        return ocr::ocr_region(app.desktop, ocr_state(app), s);
      });
}

void ocr_capture_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(args, no_args, [&app](Unit) -> Result<Unit> {
    // Passes the shared pointer itself rather than the dereferenced state.
    ocr::start_screen_capture(app.desktop, app.state.ocr);
    return Unit{};
  }));
}

void ocr_get_screen_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(args, no_args,
                                    [&app](Unit) { return ocr::ocr_get_screen(ocr_state(app)); }));
}

void ocr_cancel_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(args, no_args, [&app](Unit) -> Result<Unit> {
    ocr::ocr_cancel(app.desktop, ocr_state(app));
    return Unit{};
  }));
}

}  // namespace pel::lib
