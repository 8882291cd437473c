// pelundra-engine as the application runs it: the daemon's READY and one reply line per request
// (also for every failure), the one-shot form's exit status and last line, and the output files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "engine/daemon.h"
#include "engine/line_channel.h"
#include "engine/request_files.h"
#include "os/process.h"
#include "reference.h"
#include "testfs/temp_dir.h"

namespace pel::engine_program {
namespace {
using namespace std::chrono_literals;
using engine::LineChannel;
using pel::testing::read_file;
using pel::testing::TempDir;
using pel::testing::write_file;
using testing::model_path;
using testing::reference;

// The program started with pipes on its standard input and output.
class Program {
 public:
  // Starts the engine with two threads through PL1_THREADS and with its standard output piped.
  // Standard input is a pipe for daemon requests, or null for the one-shot form and for tests that
  // want the input to end at once. A failed start throws, because a constructor has no result
  // through which to report it.
  explicit Program(std::vector<std::string> args, bool pipe_stdin = true) {
    os::ProcessCommand command;
    command.program = ENGINE_PROGRAM_PATH;
    command.args = std::move(args);
    command.env = {{"PL1_THREADS", "2"}};
    command.in = pipe_stdin ? os::StdStream::pipe : os::StdStream::null;
    command.out = os::StdStream::pipe;
    auto s = os::start_process(command);
    if (!s) throw std::runtime_error(s.error());
    child_ = std::move(s.value().child);
    in_ = std::move(s.value().stdin_fd);
    // A detached thread reads the child's output lines into the channel, and this object keeps
    // only the receiving end. line() turns a Closed result into "<closed>", which the tests expect
    // once the program has ended.
    auto [tx, rx] = LineChannel::make();
    lines_ = std::move(rx);
    std::thread(engine::read_daemon_lines, std::move(s.value().stdout_fd), std::move(tx)).detach();
  }
  // Runs on every way out of a test, including an ASSERT that returns early, so each started child
  // has kill_and_reap called on it.
  ~Program() { child_.kill_and_reap(); }

  // The next line, or "<closed>" / "<timeout>".
  std::string line(std::chrono::seconds wait = 30s) {
    // recv_until yields a line, Closed, or another alternative once the deadline passes. The 30 s
    // default means a program that hangs fails the test instead of blocking it.
    auto r = lines_.recv_until(std::chrono::steady_clock::now() + wait);
    if (auto* s = std::get_if<std::string>(&r)) return *s;
    return std::holds_alternative<LineChannel::Closed>(r) ? "<closed>" : "<timeout>";
  }
  std::string request(const std::string& line_text) {
    // Each request is one line ending in a newline, and it is paired with the next output line. A
    // reply that is missing or doubled would therefore shift every later comparison.
    if (!os::write_all(in_.get(), line_text + "\n").ok()) return "<write failed>";
    return line();
  }
  // The status comes from wait, which is why callers test it with WIFEXITED and WEXITSTATUS; -1
  // stands for no known status.
  int exit_status() {
    child_.wait();
    return child_.status().value_or(-1);
  }

 private:
  os::Child child_;
  os::UniqueFd in_;
  LineChannel::Receiver lines_;
};

// Builds the four TAB-separated fields in the order input, target, source, output. The source is
// always eng_Latn, and a target of "EMBED" asks for an embedding instead of a translation.
std::string request_line(const std::filesystem::path& in, const std::string& target,
                         const std::filesystem::path& out) {
  return in.string() + "\t" + target + "\teng_Latn\t" + out.string();
}

TEST(Daemon, TranslatesAndEmbedsLikeTheReference) {
  TempDir dir;
  // --judge loads the checker model so that EMBED requests can be served. READY must arrive before
  // any request is written.
  Program p({"--serve", model_path("t5.gguf"), "--judge", model_path("bert.gguf")});
  ASSERT_EQ(p.line(), "READY");
  const auto& t5 = reference()["t5"]["cases"][0];
  // Requests carry file paths rather than text, so the reference input is written to a file first.
  write_file(dir.path() / "a-in.txt", t5["text"].get<std::string>());
  ASSERT_EQ(p.request(request_line(dir.path() / "a-in.txt", "deu_Latn", dir.path() / "a-out.txt")),
            "OK");
  EXPECT_EQ(read_file(dir.path() / "a-out.txt"), t5["output"].get<std::string>());

  const auto& bert = reference()["bert"]["cases"][0];
  write_file(dir.path() / "b-in.txt", bert["text"].get<std::string>());
  ASSERT_EQ(p.request(request_line(dir.path() / "b-in.txt", "EMBED", dir.path() / "b-out.txt")),
            "OK");
  const std::string bytes = read_file(dir.path() / "b-out.txt");
  // 1536 bytes is 384 floats of 4 bytes each.
  ASSERT_EQ(bytes.size(), 1536u);
  const auto v = engine::embedding_from_bytes(bytes);
  EXPECT_LT(testing::max_abs_diff(std::vector<float>(v.begin(), v.end()), bert["embedding"]),
            testing::kReferenceTolerance);

  // Output files are the user's own.
  for (const char* name : {"a-out.txt", "b-out.txt"}) {
    // Only the permission bits are compared; 0600 is read and write for the owner and nothing for
    // group or others.
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// Most conversions write the language tags as normal pieces of the vocabulary, not as
// user-defined ones; the daemon translates with either.
TEST(Daemon, TranslatesWhateverTypeTheTagPiecesHave) {
  TempDir dir;
  // Each file gets its own daemon. in.txt and out.txt are reused across cases, so each read sees
  // only the last request's output.
  for (const char* file : {"t5.gguf", "t5-normal-tags.gguf"}) {
    Program p({"--serve", model_path(file)});
    ASSERT_EQ(p.line(), "READY") << file;
    for (const auto& c : reference()["t5"]["cases"]) {
      const std::string tag = c["tag"];
      // Maps the reference tag to the FLORES code the request needs; any tag other than <2de> or
      // <2fr> is taken as English.
      const char* target = tag == "<2de>" ? "deu_Latn" : tag == "<2fr>" ? "fra_Latn" : "eng_Latn";
      write_file(dir.path() / "in.txt", c["text"].get<std::string>());
      ASSERT_EQ(p.request(request_line(dir.path() / "in.txt", target, dir.path() / "out.txt")),
                "OK")
          << file << " " << tag;
      EXPECT_EQ(read_file(dir.path() / "out.txt"), c["output"].get<std::string>()) << file;
    }
  }
}

TEST(Daemon, EveryFailureIsOneReplyLineAndTheNextRequestIsServed) {
  TempDir dir;
  const auto d = dir.path();
  write_file(d / "ok.txt", "hello world");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this file must fail the UTF-8 check.
  write_file(d / "bad.txt", "\xff\xfe");
  // Only spaces and a newline, which count as empty text.
  write_file(d / "empty.txt", "  \n");
  // The output path is a symbolic link to a file that does not exist yet. Writing through it must
  // fail with the "Too many levels of symbolic links" message, and victim must still not exist
  // after the loop.
  std::filesystem::create_symlink(d / "victim", d / "planted-out.txt");
  Program p({"--serve", model_path("t5.gguf"), "--judge", model_path("bert.gguf")});
  ASSERT_EQ(p.line(), "READY");
  const struct {
    std::string line;
    std::string reply;
  } cases[] = {
      {request_line(d / "ok.txt", "xx_Latn", d / "o"), "ERR unknown language code xx_Latn"},
      {request_line(d / "ok.txt", "tha_Thai", d / "o"),
       "ERR the translation model has no language tag <2th>"},
      {request_line(d / "missing.txt", "deu_Latn", d / "o"), "ERR cannot read the input file " +
                                                                 (d / "missing.txt").string() +
                                                                 ": No such file or directory"},
      {request_line(d / "bad.txt", "deu_Latn", d / "o"), "ERR the input file is not UTF-8 text"},
      {request_line(d / "empty.txt", "deu_Latn", d / "o"), "ERR the input text is empty"},
      {request_line(d / "ok.txt", "deu_Latn", d / "planted-out.txt"),
       "ERR cannot write the output file " + (d / "planted-out.txt").string() +
           ": Too many levels of symbolic links"},
      {request_line(d / "ok.txt", "deu_Latn", d / "no-such-dir" / "o"),
       "ERR cannot write the output file " + (d / "no-such-dir" / "o").string() +
           ": No such file or directory"},
      {"just one field", "ERR malformed request: expected 4 TAB-separated fields, got 1"},
  };
  // Each failing request is followed by a good one that must answer OK. This shows that a failure
  // neither ends the daemon nor leaves an extra line that would shift later replies.
  for (const auto& c : cases) {
    EXPECT_EQ(p.request(c.line), c.reply) << c.line;
    EXPECT_EQ(p.request(request_line(d / "ok.txt", "deu_Latn", d / "o")), "OK") << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(d / "victim"));
}

// READY comes even when the model files are missing or wrong, so loading errors surface in the
// reply to the first request rather than at startup.
TEST(Daemon, BadModelFilesAreReportedPerRequest) {
  TempDir dir;
  const auto d = dir.path();
  write_file(d / "in.txt", "hello world");
  const std::string missing = (d / "missing.gguf").string();
  const struct {
    std::string model, judge;
    const char* target;  // "EMBED" asks the checker
    std::string reply;
  } cases[] = {
      {missing, "", "deu_Latn",
       "ERR the translation model could not be loaded: " + missing + ": No such file or directory"},
      {model_path("truncated.gguf"), "", "deu_Latn",
       "ERR the translation model could not be loaded: " + model_path("truncated.gguf").string() +
           " is not a readable GGUF model file ("},
      {model_path("bert.gguf"), "", "deu_Latn",
       "ERR the translation model could not be loaded: the translation model is not a T5 "
       "encoder-decoder model (architecture 'bert')"},
      {model_path("t5-no-bias.gguf"), "", "deu_Latn",
       "ERR the translation model could not be loaded: the translation model lacks the tensor "
       "enc.blk.0.attn_rel_b.weight"},
      {model_path("t5.gguf"), "", "EMBED",
       "ERR no checker model was loaded (the daemon runs without --judge)"},
      {model_path("t5.gguf"), model_path("t5.gguf"), "EMBED",
       "ERR the checker model could not be loaded: the checker model is not a BERT embedding "
       "model (architecture 't5')"},
      {model_path("t5.gguf"), model_path("bert-no-specials.gguf"), "EMBED",
       "ERR the checker model could not be loaded: the checker model's vocabulary has no [CLS] or "
       "[SEP] token"},
      {model_path("t5.gguf"), missing, "EMBED",
       "ERR the checker model could not be loaded: " + missing + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--serve", c.model};
    // The judge is passed only when the case names one; the EMBED case without it must be refused
    // for lacking a checker.
    if (!c.judge.empty()) args.insert(args.end(), {"--judge", c.judge});
    Program p(args);
    ASSERT_EQ(p.line(), "READY") << c.model;
    const std::string reply = p.request(request_line(d / "in.txt", c.target, d / "o"));
    // Only a prefix is compared, since the expected text for the truncated file stops at the
    // opening parenthesis.
    EXPECT_TRUE(reply.starts_with(c.reply)) << reply;
    // Still answering: the daemon neither crashed nor stopped.
    EXPECT_EQ(p.request("x"), "ERR malformed request: expected 4 TAB-separated fields, got 1");
  }
}

// Asking for 35 GPU layers must end the program before READY with a non-zero exit, which closes
// its output. 0 layers is accepted by the same build.
TEST(Daemon, GpuLayersFailTheStartOfThisCpuBuild) {
  Program gpu({"--serve", model_path("t5.gguf"), "--gpu-layers", "35"});
  EXPECT_EQ(gpu.line(), "<closed>");
  const int st = gpu.exit_status();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 0);

  Program cpu({"--serve", model_path("t5.gguf"), "--gpu-layers", "0"});
  EXPECT_EQ(cpu.line(), "READY");
}

TEST(Daemon, EndsAtTheEndOfItsInput) {
  // With standard input at /dev/null the daemon reaches end of input right after READY, closes its
  // output and exits with 0.
  Program p({"--serve", model_path("t5.gguf")}, /*pipe_stdin=*/false);  // stdin is /dev/null
  EXPECT_EQ(p.line(), "READY");
  EXPECT_EQ(p.line(), "<closed>");
  EXPECT_EQ(p.exit_status(), 0);
}

// In the one-shot form a success prints no line, so the first read is "<closed>". A failure prints
// the error text without "ERR" and exits with 1.
TEST(OneShot, ExitStatusAndLastLine) {
  TempDir dir;
  const auto d = dir.path();
  write_file(d / "in.txt", reference()["t5"]["cases"][0]["text"].get<std::string>());
  const struct {
    std::string model;
    const char* target;
    int exit;
    std::string last_line;
  } cases[] = {
      {model_path("t5.gguf"), "deu_Latn", 0, "<closed>"},
      {model_path("t5.gguf"), "xx_Latn", 1, "unknown language code xx_Latn"},
      {(d / "missing.gguf").string(), "deu_Latn", 1,
       "the translation model could not be loaded: " + (d / "missing.gguf").string() +
           ": No such file or directory"},
  };
  for (const auto& c : cases) {
    // Removing the output first means a success is checked against a file this run wrote.
    std::filesystem::remove(d / "out.txt");
    Program p({c.model, (d / "in.txt").string(), c.target, "eng_Latn", (d / "out.txt").string()},
              false);
    EXPECT_EQ(p.line(), c.last_line);
    const int st = p.exit_status();
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), c.exit) << c.target;
    if (c.exit == 0) {
      EXPECT_EQ(read_file(d / "out.txt"),
                reference()["t5"]["cases"][0]["output"].get<std::string>());
    }
  }
}

// An unknown command line answers with the usage text and exit status 2, apart from the 1 of a
// failed request.
TEST(OneShot, UnknownCommandLineAnswersUsage) {
  Program p({"--translate"}, false);
  EXPECT_TRUE(p.line().starts_with("usage: pelundra-engine --serve"));
  const int st = p.exit_status();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2);
}

}  // namespace
}  // namespace pel::engine_program
