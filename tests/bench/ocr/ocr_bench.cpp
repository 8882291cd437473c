// Text recognition benchmark.
//
// 1. Quality and time: renders the interface scenes with ImageMagick, and a full-HD desktop made of
//    them, in every picture format, reads
//    each file with ocr_file and with the tesseract command line, and prints both character error
//    rates and times per picture, with their ratios.
// 2. Thread rule under load: with eight busy processes running, recognises the PNG pictures with
//    one engine thread and with Tesseract's own thread choice, and prints the ratio of the times.
//
// Usage: ocr_bench <empty work folder> [quality | threads]   (both parts when neither is named)

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "error_rate.h"
#include "ocr/base64.h"
#include "ocr/ocr_file.h"
#include "ocr/text_recognition.h"
#include "scenes.h"

extern char** environ;

namespace pel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ImageMagick 6 as Debian installs it.
const std::string kConvert = "/usr/bin/convert";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
  int status = -1;
  std::string out;
};

// Runs argv (looked up in PATH) with standard error discarded and returns its standard output.
Run run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Run result;
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
  fs::path path;
  const Scene* scene;
};

bool render(const std::vector<Scene>& scenes, const fs::path& dir, std::vector<Picture>& out) {
  for (const Scene& scene : scenes) {
    const fs::path master = dir / (scene.name + ".png");
    std::vector<std::string> argv = {kConvert};
    argv.insert(argv.end(), scene.draw_args.begin(), scene.draw_args.end());
    argv.push_back(master.string());
    if (run(argv).status != 0) {
      std::fprintf(stderr, "ImageMagick could not draw %s\n", scene.name.c_str());
      return false;
    }
    for (const PictureFormat& format : picture_formats()) {
      const fs::path file = dir / (scene.name + format.suffix);
      if (file != master) {
        std::vector<std::string> convert = {kConvert, master.string()};
        convert.insert(convert.end(), format.args.begin(), format.args.end());
        convert.push_back(format.output_prefix + file.string());
        if (run(convert).status != 0) {
          std::fprintf(stderr, "ImageMagick could not write %s\n", file.c_str());
          return false;
        }
      }
      out.push_back({file, &scene});
    }
  }
  return true;
}

bool quality_and_time(const std::vector<Picture>& pictures) {
  std::printf("%-22s %9s %9s %10s %10s\n", "picture", "CER ours", "CER cli", "ms ours", "ms cli");
  ErrorCount ours_total, cli_total;
  double ours_ms = 0, cli_ms = 0;
  for (const Picture& p : pictures) {
    const std::string b64 = ocr::encode_base64(read_file(p.path));
    auto start = Clock::now();
    auto text = ocr::ocr_file(b64);
    const double ours_time = ms_since(start);
    if (!text) {
      std::fprintf(stderr, "%s: %s\n", p.path.c_str(), text.error().c_str());
      return false;
    }
    start = Clock::now();
    const Run cli = run({"tesseract", p.path.string(), "stdout"});
    const double cli_time = ms_since(start);
    if (cli.status != 0) {
      std::fprintf(stderr, "the tesseract command failed on %s (is tesseract-ocr installed?)\n",
                   p.path.c_str());
      return false;
    }
    const ErrorCount ours = count_errors(text.value(), p.scene->lines);
    const ErrorCount theirs = count_errors(cli.out, p.scene->lines);
    ours_total += ours;
    cli_total += theirs;
    ours_ms += ours_time;
    cli_ms += cli_time;
    std::printf("%-22s %9.3f %9.3f %10.1f %10.1f\n", p.path.filename().c_str(), ours.rate(),
                theirs.rate(), ours_time, cli_time);
  }
  const double n = static_cast<double>(pictures.size());
  std::printf("\ncharacter error rate: ours %.4f, command line %.4f (%zu characters)\n",
              ours_total.rate(), cli_total.rate(), cli_total.length);
  std::printf("time per picture:     ours %.1f ms, command line %.1f ms\n", ours_ms / n,
              cli_ms / n);
  const double error_ratio =
      cli_total.rate() > 0 ? ours_total.rate() / cli_total.rate() : (ours_total.edits ? 1e9 : 0);
  std::printf(
      "ratio ours/command line: error rate %.3f (target at most 0.2), time %.3f (target at "
      "most 1)\n",
      error_ratio, ours_ms / cli_ms);
  return true;
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// Recognises every picture on a new thread with a new engine (set-up not timed); returns the total
// milliseconds and the most threads the process had while doing so.
std::pair<double, int> recognise_all(const std::vector<std::vector<std::uint8_t>>& pngs,
                                     ocr::EngineThreads threads) {
  double total = 0;
  int most = 0;
  std::thread worker([&] {
    auto engine = ocr::TextRecognizer::create(
        ocr::find_tessdata_dir(std::nullopt,
                               [](const std::string& p) { return fs::is_regular_file(p); }),
        threads);
    if (!engine) {
      std::fprintf(stderr, "%s\n", engine.error().c_str());
      return;
    }
    for (const auto& png : pngs) {
      const auto start = Clock::now();
      auto text = engine.value()->recognize(png);
      total += ms_since(start);
      most = std::max(most, thread_count());
      if (!text) std::fprintf(stderr, "%s\n", text.error().c_str());
    }
  });
  worker.join();
  return {total, most};
}

// Without the rule a small picture takes minutes under this load, so two pictures are used.
void thread_rule_under_load(const std::vector<Picture>& pictures) {
  std::vector<std::vector<std::uint8_t>> pngs;
  for (const Picture& p : pictures) {
    const std::string name = p.path.filename().string();
    if (name == "dialog.png" || name == "buttons.png") pngs.push_back(read_file(p.path));
  }
  constexpr int kBusy = 8;
  std::vector<pid_t> busy;
  for (int i = 0; i < kBusy; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) busy.push_back(pid);
  }
  const auto [capped, capped_threads] = recognise_all(pngs, ocr::EngineThreads::kOne);
  const auto [free_run, free_threads] = recognise_all(pngs, ocr::EngineThreads::kLibraryDefault);
  for (pid_t pid : busy) ::kill(pid, SIGKILL);
  for (pid_t pid : busy) ::waitpid(pid, nullptr, 0);

  std::printf("\nunder %d busy processes, %zu pictures:\n", kBusy, pngs.size());
  std::printf("  one engine thread:      %8.1f ms per picture (process threads at most %d)\n",
              capped / static_cast<double>(pngs.size()), capped_threads);
  std::printf("  Tesseract's own choice: %8.1f ms per picture (process threads at most %d)\n",
              free_run / static_cast<double>(pngs.size()), free_threads);
  std::printf("ratio capped/uncapped time: %.3f\n", capped / free_run);
}

bool self_check() {
  const std::vector<std::string> lines = {"Open folder", "Save"};
  return count_errors("Open folder\nSave", lines).edits == 0 &&
         count_errors("Save  Open\tfolder", lines).edits == 0 &&
         count_errors("Open fold", lines).edits == 7;  // "er" and " Save" missing
}

}  // namespace
}  // namespace pel::bench

int main(int argc, char** argv) {
  using namespace pel::bench;
  const std::string part = argc == 3 ? argv[2] : "";
  if (argc < 2 || argc > 3 || (!part.empty() && part != "quality" && part != "threads")) {
    std::fprintf(stderr, "usage: ocr_bench <work folder> [quality | threads]\n");
    return 2;
  }
  if (!self_check()) {
    std::fprintf(stderr, "the error-rate measure is broken\n");
    return 1;
  }
  const std::vector<Scene> scenes = interface_scenes();
  const std::vector<Scene> desktop = {desktop_scene(scenes, argv[1])};
  std::vector<Picture> pictures;
  if (!render(scenes, argv[1], pictures) || !render(desktop, argv[1], pictures)) return 1;
  if (part != "threads" && !quality_and_time(pictures)) return 1;
  if (part != "quality") thread_rule_under_load(pictures);
  return 0;
}
