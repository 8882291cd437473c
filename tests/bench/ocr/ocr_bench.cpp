// Text recognition benchmark.
//
// 1. Quality and time: reads every picture of tests/fixtures/ocr (screen pictures also written in
//    every other picture format) with ocr_file and with the tesseract command line in its default
//    page layout, counts the errors of each against the text beside the picture as a reader
//    meets them, and prints both character error rates and times per picture, with their ratios
//    and the pictures on which ours is worse.
// 2. Thread rule under load: with eight busy processes running, recognises the PNG pictures with
//    one engine thread and with Tesseract's own thread choice, and prints the ratio of the times.
//
// Usage: ocr_bench <empty work folder> [quality | threads] [--show]
//   (both parts when neither is named; --show prints each text as a reader sees it)

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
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

// Every picture of the benchmark's folder is read as it is; each screen picture (PNG) is also
// written in the other picture formats, which recognition must read alike.
struct Picture {
  fs::path path;
  std::string expected;  // the text beside the picture
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Variant {
  std::string suffix;             // file name ending, e.g. ".jpg" or "-grey16.png"
  std::vector<std::string> args;  // between the input and the output file
  std::string output_prefix;      // ImageMagick coder prefix such as "BMP3:", or ""
};

const std::vector<Variant>& screen_variants() {
  static const std::vector<Variant> variants = {
      {".jpg", {"-quality", "85"}, ""},
      {".gif", {}, ""},
      {".webp", {"-quality", "80"}, ""},
      {".tiff", {"-depth", "8", "-compress", "lzw"}, ""},
      {".bmp", {}, "BMP3:"},
      {"-grey16.png",
       {"-colorspace", "Gray", "-depth", "16", "-define", "png:bit-depth=16", "-define",
        "png:color-type=0"},
       ""},
  };
  return variants;
}

bool collect(const fs::path& fixtures, const fs::path& work, std::vector<Picture>& out) {
  std::vector<fs::path> texts;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() == ".txt") texts.push_back(entry.path());
  }
  std::sort(texts.begin(), texts.end());
  for (const fs::path& text : texts) {
    const std::string expected = read_text(text);
    fs::path picture;
    for (const char* ext : {".png", ".jpg"}) {
      fs::path candidate = text;
      candidate.replace_extension(ext);
      if (fs::exists(candidate)) picture = candidate;
    }
    if (picture.empty()) {
      std::fprintf(stderr, "no picture beside %s\n", text.c_str());
      return false;
    }
    out.push_back({picture, expected});
    if (picture.extension() != ".png") continue;
    for (const Variant& v : screen_variants()) {
      const fs::path file = work / (picture.stem().string() + v.suffix);
      std::vector<std::string> convert = {kConvert, picture.string()};
      convert.insert(convert.end(), v.args.begin(), v.args.end());
      convert.push_back(v.output_prefix + file.string());
      if (run(convert).status != 0) {
        std::fprintf(stderr, "ImageMagick could not write %s\n", file.c_str());
        return false;
      }
      out.push_back({file, expected});
    }
  }
  return true;
}

std::string shown(std::string_view text) {
  std::string out;
  for (char32_t c : reader_text(text)) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A picture is worse than the command line when more of its characters are wrong.
bool worse(const ErrorCount& ours, const ErrorCount& cli) {
  return ours.edits * cli.length > cli.edits * ours.length;
}

bool quality_and_time(const std::vector<Picture>& pictures, bool show) {
  std::printf("%-24s %9s %9s %10s %10s\n", "picture", "CER ours", "CER cli", "ms ours", "ms cli");
  ErrorCount ours_total, cli_total;
  double ours_ms = 0, cli_ms = 0;
  std::vector<std::string> worse_pictures;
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
    const ErrorCount ours = count_errors(text.value(), p.expected);
    const ErrorCount theirs = count_errors(cli.out, p.expected);
    ours_total += ours;
    cli_total += theirs;
    ours_ms += ours_time;
    cli_ms += cli_time;
    const bool is_worse = worse(ours, theirs);
    if (is_worse) worse_pictures.push_back(p.path.filename().string());
    std::printf("%-24s %9.3f %9.3f %10.1f %10.1f%s\n", p.path.filename().c_str(), ours.rate(),
                theirs.rate(), ours_time, cli_time,
                is_worse ? "  worse than the command line" : "");
    if (show) {
      std::printf("  expected:\n%s\n  ours:\n%s\n  command line:\n%s\n\n",
                  shown(p.expected).c_str(), shown(text.value()).c_str(), shown(cli.out).c_str());
    }
  }
  const double n = static_cast<double>(pictures.size());
  std::printf("\ncharacter error rate: ours %.4f, command line %.4f (%zu characters)\n",
              ours_total.rate(), cli_total.rate(), cli_total.length);
  std::printf("time per picture:     ours %.1f ms, command line %.1f ms\n", ours_ms / n,
              cli_ms / n);
  const double error_ratio =
      cli_total.rate() > 0 ? ours_total.rate() / cli_total.rate() : (ours_total.edits ? 1e9 : 0);
  std::printf("ratio ours/command line: error rate %.3f (target at most 0.333), time %.3f\n",
              error_ratio, ours_ms / cli_ms);
  std::printf("pictures worse than the command line: %zu of %zu (target 0)\n",
              worse_pictures.size(), pictures.size());
  for (const std::string& name : worse_pictures) std::printf("  %s\n", name.c_str());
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

// The measure itself: errors are counted in the order the lines come, and white space only
// disappears where the clean-up removes it.
bool self_check() {
  struct Case {
    std::string_view recognised, expected;
    std::size_t edits;
  };
  const Case cases[] = {
      {"Open folder\nSave", "Open folder\nSave", 0},
      // Lines a reader sees joined: a line break where no sentence ends is a space.
      {"Open folder Save", "Open folder\nSave", 0},
      {"  Open   folder\t\r\nSave  ", "Open folder\nSave", 0},
      // Out of order: "Save Open folder" against "Open folder Save".
      {"Save  Open\tfolder", "Open folder\nSave", 10},
      {"Save\nOpen folder", "Open folder\nSave", 10},
      // A sentence end keeps the next line apart; a blank line parts what would be joined.
      {"Done. Next", "Done.\nNext", 1},
      {"Open folder\n \nSave", "Open folder\nSave", 1},
      {"Open fold", "Open folder\nSave", 7},
  };
  bool ok = true;
  for (const Case& c : cases) {
    const std::size_t edits = count_errors(c.recognised, c.expected).edits;
    if (edits != c.edits) {
      std::fprintf(stderr, "error measure: \"%.*s\" counted %zu edits, not %zu\n",
                   static_cast<int>(c.recognised.size()), c.recognised.data(), edits, c.edits);
      ok = false;
    }
  }
  return ok;
}

}  // namespace
}  // namespace pel::bench

int main(int argc, char** argv) {
  using namespace pel::bench;
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool show = std::erase(args, "--show") > 0;
  const std::string part = args.size() == 2 ? args[1] : "";
  if (args.empty() || args.size() > 2 ||
      (!part.empty() && part != "quality" && part != "threads")) {
    std::fprintf(stderr, "usage: ocr_bench <work folder> [quality | threads] [--show]\n");
    return 2;
  }
  if (!self_check()) {
    std::fprintf(stderr, "the error-rate measure is broken\n");
    return 1;
  }
  // The command line and ImageMagick run their OpenMP teams on one thread, as our engine does:
  // on a shared machine a team waits for its members for seconds, which would measure the load
  // instead of the recogniser. The text they produce does not depend on it. Our own process read
  // the variable when it was loaded, before this, so the thread-rule part still sees both choices.
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  std::vector<Picture> pictures;
  if (!collect(PELUNDRA_OCR_BENCH_PICTURES, args[0], pictures)) return 1;
  if (part != "threads" && !quality_and_time(pictures, show)) return 1;
  if (part != "quality") thread_rule_under_load(pictures);
  return 0;
}
