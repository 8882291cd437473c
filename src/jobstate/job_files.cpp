/*
 * Maps each job key to one file under the jobs folder and loads, saves or clears that file's text.
 * A key is hashed by job_key_hash, turned into a fixed-width hex name by job_file_name and joined
 * to jobs_dir, and load, save and clear all reach the file through that same path, so two keys
 * with equal hashes share one file. Loading rejects text that is not valid UTF-8, saving creates
 * the folder first and then writes atomically, and clearing counts an already missing file as
 * done.
 */
#include "jobstate/job_files.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "os/atomic_write.h"
#include "os/file_read.h"
#include "os/user_dirs.h"
#include "os/utf8.h"

namespace pel::jobstate {
namespace {

// Turns an errno value into the system's message text for the error strings below.
std::string error_text(int error) { return std::system_category().message(error); }

std::filesystem::path job_path(const std::filesystem::path& home, const std::string& key) {
  return jobs_dir(home) / job_file_name(key);
}

}  // namespace

std::filesystem::path jobs_dir(const std::filesystem::path& home) {
  return home / ".pelundra" / "jobs";
}

std::uint64_t job_key_hash(std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : key) {
    // Each byte is XORed in and then multiplied, wrapping modulo 2^64; the cast to unsigned char
    // keeps bytes above 0x7F from sign-extending where char is signed.
    h ^= static_cast<unsigned char>(c);
    h *= 0x1000000001b3ULL;
  }
  return h;
}

std::string job_file_name(std::string_view key) {
  char name[32];
  // %016 pads with zeros, so a hash of 0xff gives "00000000000000ff.json"; the 32-byte buffer
  // holds the 16 digits, ".json" and the terminator.
  std::snprintf(name, sizeof name, "%016" PRIx64 ".json", job_key_hash(key));
  return name;
}

Result<std::optional<std::string>> load_job_file(const std::filesystem::path& home,
                                                 const std::string& key) {
  Result<std::optional<std::string>> text = os::read_file_if_present(job_path(home, key));
  // A missing file is not an error here: it comes back as a value holding nullopt, and only text
  // that is present is checked for UTF-8.
  if (!text) return err("could not read the job file: " + text.error());
  if (text.value() && !os::is_valid_utf8(*text.value())) {
    return err("could not read the job file: the file is not valid UTF-8");
  }
  return text;
}

Result<std::optional<std::string>> load_job_file(const std::string& key) {
  return load_job_file(os::home_folder(), key);
}

Status save_job_file(const std::filesystem::path& home, const std::string& key,
                     const std::string& json) {
  const std::filesystem::path dir = jobs_dir(home);
  std::error_code ec;
  // Succeeds without error when the folder already exists.
  std::filesystem::create_directories(dir, ec);
  if (ec) return err("could not create " + dir.string() + ": " + ec.message());
  auto failure = os::write_file_atomically(dir / job_file_name(key), json);
  if (!failure) return ok();
  switch (failure->stage) {
    case os::AtomicWriteFailure::Stage::write:
      return err("could not write the job file: " + failure->error);
    case os::AtomicWriteFailure::Stage::flush:
      return err("could not flush the job file: " + failure->error);
    case os::AtomicWriteFailure::Stage::finish:
      // The finish stage shares the final return with any stage value the switch does not list.
      break;
  }
  return err("could not finish the job file: " + failure->error);
}

Status save_job_file(const std::string& key, const std::string& json) {
  return save_job_file(os::home_folder(), key, json);
}

Status clear_job_file(const std::filesystem::path& home, const std::string& key) {
  const std::filesystem::path path = job_path(home, key);
  // ENOENT means the file is already gone, which counts as cleared; errno is read right after
  // unlink, before anything can change it.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return err("could not clear the job file: " + error_text(errno));
  }
  return ok();
}

Status clear_job_file(const std::string& key) { return clear_job_file(os::home_folder(), key); }

}  // namespace pel::jobstate
