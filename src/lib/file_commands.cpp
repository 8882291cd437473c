/*
 * Bodies for batch output and job files, each a decode_and_run pair that decodes a record and
 * calls one batchout or jobstate function. folder_arg and key_arg are the shared one-argument
 * decoders. done turns a Status into Result<Unit>, so operations that yield no value fit the same
 * shape.
 */
#include "batchout/batch_commands.h"
#include "jobstate/job_files.h"
#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {
namespace {

Result<std::string> folder_arg(ArgDecoder& d) { return d.finish(d.string("folder")); }
Result<std::string> key_arg(ArgDecoder& d) { return d.finish(d.string("key")); }

Result<Unit> done(const Status& s) {
  if (!s) return Error{s.error()};
  return Unit{};
}

}  // namespace

Result<ordered_json> batch_write_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(
      args,
      [](ArgDecoder& d) {
        // replace becomes false when the page leaves it out; text and bytes stay optional.
        return d.finish(batchout::BatchWriteRequest{d.string("folder"), d.string("name"),
                                                    d.opt_string("text"), d.opt_bytes("bytes"),
                                                    d.opt_bool("replace").value_or(false)});
      },
      [](const batchout::BatchWriteRequest& r) { return batchout::write_batch_file(r); });
}

Result<ordered_json> batch_reveal_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(args, folder_arg, [](const std::string& folder) {
    return done(batchout::reveal_folder(folder));
  });
}

Result<ordered_json> batch_open_folder_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(args, folder_arg, [](const std::string& folder) {
    return batchout::create_batch_folder(folder);
  });
}

// The loader's optional text is returned as it stands.
Result<ordered_json> job_load_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(args, key_arg,
                        [](const std::string& key) { return jobstate::load_job_file(key); });
}

Result<ordered_json> job_save_task(AppContext&, ArgDecoder& args) {
  // A local record for the two required strings, key and json, read by one decoder.
  struct JobSave {
    std::string key, json;
  };
  return decode_and_run(
      args,
      [](ArgDecoder& d) {
        return d.finish(JobSave{d.string("key"), d.string("json")});
      },
      [](const JobSave& s) { return done(jobstate::save_job_file(s.key, s.json)); });
}

Result<ordered_json> job_clear_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(args, key_arg,
                        [](const std::string& key) { return done(jobstate::clear_job_file(key)); });
}

}  // namespace pel::lib
