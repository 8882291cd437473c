// install_engine, the checker and uninstall against the loopback test server, with the
// stand-in engine packed into a real archive and the model sizes shrunk to a few MiB.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "engine/daemon.h"
#include "engine/install.h"
#include "engine/requests.h"
#include "fixture.h"
#include "httpd/httpd.h"

namespace pel::engine {
namespace {
namespace fs = std::filesystem;
using pel::testing::Exchange;
using pel::testing::HttpRequest;
using pel::testing::TestHttpServer;
using testing::byte_pattern;
using testing::make_sized;
using testing::read_file;
using testing::write_file;
using Handler = std::function<void(const HttpRequest&, Exchange&)>;

// Starts the program through os::start_process with the current search path, waits for it and
// fails the test unless it exits with status 0; the archive helper uses it to run tar.
void run(const std::string& program, std::vector<std::string> args) {
  os::ProcessCommand command;
  command.program = program;
  command.search_path = os::current_search_path();
  command.args = std::move(args);
  auto s = os::start_process(command);
  ASSERT_TRUE(s.ok()) << s.error();
  s.value().child.wait();
  ASSERT_EQ(*s.value().child.status(), 0) << program;
}

// A gzip'd tar of the given files (name -> content), each mode 0644.
std::string make_archive(const fs::path& scratch, const std::map<std::string, std::string>& files) {
  // The stage folder is emptied first, so an archive made later in the same scratch folder (as the
  // tests do when they replace w.archive) holds only the files given to that call.
  const fs::path stage = scratch / "stage";
  fs::remove_all(stage);
  fs::create_directories(stage);
  for (const auto& [name, content] : files) {
    write_file(stage / name, content);
    ::chmod((stage / name).c_str(), 0644);
  }
  const fs::path out = scratch / "archive.tar.gz";
  // "-C stage ." packs the stage folder's contents with paths relative to it, so the archive
  // unpacks its files straight into the engine folder rather than into a subfolder.
  run("tar", {"-czf", out.string(), "-C", stage.string(), "."});
  return read_file(out);
}

// A temporary HOME whose engine folder is filled by installs from a loopback server; tests change
// what the server answers per file name and read back the events the core emitted.
struct InstallWorld {
  testing::TempDir dir;
  testing::EnvMap vars;
  std::shared_ptr<testing::Events> events = std::make_shared<testing::Events>();
  fs::path engine;
  // Both contents come from byte_pattern, so a resumed download can be compared with these strings
  // byte for byte; for the real program the constructor replaces them with the tiny models.
  std::string archive, model = byte_pattern(5 * (1 << 20) + 3), judge = byte_pattern(300001);
  std::mutex m;
  // A handler set here for a file name runs instead of the default answer; guarded by m because
  // the server calls handlers on its own thread.
  std::map<std::string, Handler> overrides;  // by file name
  std::unique_ptr<TestHttpServer> server;
  // Left empty by default; config() passes it to free_bytes, and the disk-space test sets it to
  // pretend the disk is that full.
  std::optional<std::uint64_t> free_space;

  InstallWorld() {
    engine = dir.path() / "home" / ".pelundra" / "engine";
    fs::create_directories(dir.path() / "home");
    vars["HOME"] = (dir.path() / "home").string();
    const auto& e = testing::engine_under_test();
    if (e.stand_in()) {
      archive = make_archive(
          dir.path(), {{"pelundra-engine", read_file(FAKE_ENGINE_PATH)}, {"NOTICE", "stand-in"}});
    } else {
      // The build's own archive, and the tiny models as the model pack.
      archive = read_file(e.archive);
      model = read_file(e.models / "t5.gguf");
      judge = read_file(e.models / "bert.gguf");
    }
    // The file name is the part of the path after the last slash, so an override matches whichever
    // base it was fetched under.
    server = std::make_unique<TestHttpServer>([this](const HttpRequest& r, Exchange& x) {
      const std::string name = r.path().substr(r.path().rfind('/') + 1);
      Handler h;
      {
        std::lock_guard lock(m);
        // The handler is copied out and the lock released before it runs, so a handler that stalls
        // does not block override_file from the test thread; an empty Handler (Handler() or
        // nullptr) falls through to the default answers below.
        if (overrides.count(name)) h = overrides[name];
      }
      if (h) return h(r, x);
      // Only these three paths are served, with Range support so partial files can resume;
      // anything else gets a 404.
      if (r.path() == "/engine/translate-linux-x64.tar.gz") return x.respond_range(r, archive);
      if (r.path() == "/pack/madlad-q3km.gguf") return x.respond_range(r, model);
      if (r.path() == "/pack/minilm-q4.gguf") return x.respond_range(r, judge);
      x.respond(404, {}, "no such file");
    });
    // Both download bases point at the loopback server, so no install in these tests reaches the
    // network unless a test removes a variable.
    vars["PELUNDRA_ENGINE_BASE_URL"] = server->url("/engine");
    vars["PELUNDRA_PACK_BASE_URL"] = server->url("/pack");
  }
  void override_file(const std::string& name, Handler h) {
    std::lock_guard lock(m);
    overrides[name] = std::move(h);
  }
  // Expected sizes are set to the actual contents, because the finders accept a model or checker
  // only at its exact expected size.
  EngineConfig config() {
    EngineConfig c;
    c.env = vars.env();
    c.env.model_bytes = model.size();
    c.env.judge_bytes = judge.size();
    c.now = [] { return UptimeClock::now(); };
    auto ev = events;
    c.emit = [ev](std::string_view name, const ordered_json& payload) {
      std::lock_guard lock(ev->m);
      ev->list.emplace_back(std::string(name), payload);
    };
    // free_space is copied when config() runs, so a later change to it only reaches cores built
    // from a later config().
    auto space = free_space;
    c.free_bytes = [space](const fs::path&) { return space; };
    c.archive_size_hint = 2097152;
    return c;
  }
  std::unique_ptr<EngineCore> core() { return std::make_unique<EngineCore>(config()); }
  // Stages in event order, with consecutive repeats folded.
  std::vector<std::string> stages() {
    std::lock_guard lock(events->m);
    std::vector<std::string> out;
    for (auto& [name, p] : events->list) {
      const std::string s = p["stage"];
      if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
  }
  // Keeps only payloads that carry a "message" key; progress events without one are left out.
  std::vector<ordered_json> messages() {
    std::lock_guard lock(events->m);
    std::vector<ordered_json> out;
    for (auto& [name, p] : events->list) {
      if (p.contains("message")) out.push_back(p);
    }
    return out;
  }
  // Paths the server received, in order; an empty list proves the install sent no request.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.path());
    return out;
  }
  // A placeholder program plus the current build stamp is enough for the install to treat the
  // engine as current and skip the engine stage.
  void install_current_program() {
    write_file(engine / "pelundra-engine", "#!/bin/sh\n");
    write_file(engine / ".engine-build", ENGINE_BUILD_STAMP);
  }
};

using Strings = std::vector<std::string>;

// From an empty HOME the install fetches program, model and checker, and reports a message only
// once, on the final "done" event.
TEST(Install, FreshInstallFetchesAllThreeInOrder) {
  InstallWorld w;
  auto core = w.core();
  auto r = engine_install(*core);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(w.stages(), (Strings{"engine", "model", "judge", "done"}));
  const auto msgs = w.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(dump_json(msgs[0]),
            R"({"stage":"done","received":0,"total":0,"message":"Installed."})");

  struct stat st {};
  ASSERT_EQ(::stat((w.engine / "pelundra-engine").c_str(), &st), 0);
  // The archive stored the program as 0644; the install must set 0755 itself.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(read_file(w.engine / ".engine-build"), "2026-09-06");
  EXPECT_TRUE(read_file(w.engine / "madlad-q3km.gguf") == w.model);
  EXPECT_TRUE(read_file(w.engine / "minilm-q4.gguf") == w.judge);
  // The downloaded archive is deleted after unpacking.
  EXPECT_FALSE(fs::exists(w.engine / "translate-linux-x64.tar.gz"));

  EXPECT_EQ(r.value().cli, (w.engine / "pelundra-engine").string());
  EXPECT_EQ(r.value().model, (w.engine / "madlad-q3km.gguf").string());
  EXPECT_EQ(r.value().judge, (w.engine / "minilm-q4.gguf").string());

  // The installed program answers requests with the installed model and checker.
  w.vars["TMPDIR"] = w.dir.path().string();
  // A new core built after TMPDIR is set, so its requests write their temporary files inside the
  // test folder.
  EngineCore fresh(w.config());
  auto t =
      engine_translate(fresh, TranslateArgs{"hello world", "deu_Latn", std::nullopt, std::nullopt});
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t.value(), testing::engine_under_test().translation_of("hello world", "deu_Latn"));
  auto e = engine_embed(fresh, EmbedArgs{{"ok", "fine"}, std::nullopt});
  ASSERT_TRUE(e.ok()) << e.error();
  // The second text's embedding has 384 values, the width embeddings_to_json writes.
  EXPECT_EQ(embeddings_to_json(e.value())[1].size(), 384u);
}

TEST(Install, ArchiveShippedWithTheApplicationNeedsNoServer) {
  // Runs once without and once with a download base set; with the model and checker already
  // present, only the engine stage is left to do.
  for (const bool base_set : {false, true}) {
    InstallWorld w;
    write_file(w.engine / "madlad-q3km.gguf", w.model);
    write_file(w.engine / "minilm-q4.gguf", w.judge);
    const fs::path shipped = w.dir.path() / "bin" / "translate-linux-x64.tar.gz";
    write_file(shipped, w.archive);
    if (!base_set) w.vars.vars->erase("PELUNDRA_ENGINE_BASE_URL");
    auto cfg = w.config();
    cfg.bundled_archive = [shipped] { return std::optional<fs::path>(shipped); };
    EngineCore core(std::move(cfg));
    auto r = engine_install(core);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().cli, (w.engine / "pelundra-engine").string());
    EXPECT_EQ(read_file(w.engine / ".engine-build"), "2026-09-06");
    EXPECT_EQ(w.stages(), (Strings{"engine", "done"}));
    // A base address set by hand still wins over the shipped archive.
    EXPECT_EQ(w.paths(), base_set ? Strings{"/engine/translate-linux-x64.tar.gz"} : Strings{});
    EXPECT_TRUE(fs::exists(shipped)) << "the shipped archive is left where it is";
    EXPECT_FALSE(fs::exists(w.engine / "translate-linux-x64.tar.gz"));
  }
}

// With a stamped current program and both files at their expected sizes the install sends nothing
// and emits only "done".
TEST(Install, NothingMissingSendsNoRequest) {
  InstallWorld w;
  w.install_current_program();
  write_file(w.engine / "madlad-q3km.gguf", w.model);
  write_file(w.engine / "minilm-q4.gguf", w.judge);
  auto core = w.core();
  ASSERT_TRUE(engine_install(*core).ok());
  EXPECT_TRUE(w.paths().empty());
  EXPECT_EQ(w.stages(), (Strings{"done"}));
}

// A program without a stamp is treated as outdated and an update is tried; when that download
// fails, the install still succeeds with the old program left untouched and no stamp written.
TEST(Install, UpdateWithoutStampThatFailsKeepsTheOldProgram) {
  InstallWorld w;
  write_file(w.engine / "pelundra-engine", "old");
  write_file(w.engine / "madlad-q3km.gguf", w.model);
  write_file(w.engine / "minilm-q4.gguf", w.judge);
  w.override_file("translate-linux-x64.tar.gz",
                  [](const HttpRequest&, Exchange& x) { x.respond(404, {}, "gone"); });
  auto core = w.core();
  auto r = engine_install(*core);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto msgs = w.messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(dump_json(msgs[0]),
            "{\"stage\":\"engine\",\"received\":0,\"total\":0,\"message\":\"Updating the "
            "translation engine (pre-stamp \u2192 2026-09-06)\u2026\"}");
  EXPECT_FALSE(fs::exists(w.engine / ".engine-build"));
  EXPECT_FALSE(fs::exists(w.engine / "translate-linux-x64.tar.gz"));
  EXPECT_EQ(read_file(w.engine / "pelundra-engine"), "old");
}

// An older stamp triggers an update whose message names the old and the new build, and the program
// and stamp are both replaced.
TEST(Install, UpdateReplacesAnOldStampedProgram) {
  InstallWorld w;
  write_file(w.engine / "pelundra-engine", "old");
  write_file(w.engine / ".engine-build", "2025-01-01\n");
  auto core = w.core();
  ASSERT_TRUE(engine_install(*core).ok());
  EXPECT_EQ(w.messages()[0]["message"],
            "Updating the translation engine (2025-01-01 \u2192 2026-09-06)\u2026");
  EXPECT_EQ(read_file(w.engine / ".engine-build"), "2026-09-06");
  EXPECT_NE(read_file(w.engine / "pelundra-engine"), "old");
}

TEST(Install, OnlyAProgramTheArchiveJustWroteIsStamped) {
  // An archive without the program must not make the old program (in the engine folder or in
  // the legacy folder) count as the current build.
  for (const bool legacy : {false, true}) {
    // The old program sits either in the engine folder or in the legacy folder; mode 0600 makes
    // any chmod by the install show up.
    InstallWorld w;
    const fs::path old = legacy ? w.dir.path() / "home" / ".vesko" / "translate" / "pelundra-engine"
                                : w.engine / "pelundra-engine";
    write_file(old, "old");
    ::chmod(old.c_str(), 0600);
    w.archive = make_archive(w.dir.path(), {{"README", "no program here"}});
    auto core = w.core();
    // The install succeeds because the old program can still be used, unlike the "no program" case
    // below where none exists.
    ASSERT_TRUE(engine_install(*core).ok()) << legacy;
    EXPECT_FALSE(fs::exists(w.engine / ".engine-build")) << legacy;
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    // The mode is unchanged, so the install did not treat the old file as the program it had just
    // unpacked.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << legacy;
  }
}

// Naming the program through PELUNDRA_ENGINE_CLI, even a path that does not exist, keeps the
// install from downloading the engine although the folder's program has no stamp.
TEST(Install, ProgramFromTheEnvironmentIsNeverUpdated) {
  InstallWorld w;
  write_file(w.engine / "pelundra-engine", "old");  // no stamp
  w.vars["PELUNDRA_ENGINE_CLI"] = (w.dir.path() / "missing").string();
  write_file(w.engine / "madlad-q3km.gguf", w.model);
  write_file(w.engine / "minilm-q4.gguf", w.judge);
  auto core = w.core();
  ASSERT_TRUE(engine_install(*core).ok());
  EXPECT_TRUE(w.paths().empty());
}

// Each case breaks the engine stage with no program installed; every one must fail with its own
// text, leave no archive behind and never reach "done".
TEST(Install, EngineStageFailuresWithoutAProgram) {
  const struct {
    const char* name;
    std::function<void(InstallWorld&)> setup;
    const char* error;
  } cases[] = {
      {"404",
       [](InstallWorld& w) {
         w.override_file("translate-linux-x64.tar.gz",
                         [](const HttpRequest&, Exchange& x) { x.respond(404, {}, "gone"); });
       },
       "download failed (HTTP 404)"},
      {"corrupt", [](InstallWorld& w) { w.archive = byte_pattern(5000); },
       "engine unpack failed (exit Some(2))"},
      {"no program",
       [](InstallWorld& w) {
         w.archive = make_archive(w.dir.path(), {{"README", "x"}});
       },
       "engine unpacked but the binary was not found"},
  };
  // A fresh world per case, so one case's override or archive cannot leak into the next.
  for (const auto& c : cases) {
    InstallWorld w;
    c.setup(w);
    auto core = w.core();
    auto r = engine_install(*core);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(w.engine / "translate-linux-x64.tar.gz")) << c.name;
    const auto stages = w.stages();
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "done"), 0) << c.name;
  }
}

// A close-delimited body that ends early: the download itself succeeds.
Handler short_body(std::string content) {
  return [content](const HttpRequest&, Exchange& x) {
    x.send_head(200, {{"Connection", "close"}});
    x.send_raw(std::string_view(content).substr(0, content.size() / 2));
  };
}

// A model of the wrong size after a download that succeeded is removed. When the reply stated
// its length, the server's whole file is another file, and the text says a retry will not help;
// a close-delimited body may only have been cut short.
TEST(Install, ModelOfTheWrongSizeIsRemovedAndFailsTheInstall) {
  const struct {
    const char* name;
    std::function<Handler(const std::string& model)> handler;
    std::function<std::string(std::size_t model_bytes)> error;
  } cases[] = {
      {"a close-delimited body that ends early", short_body,
       [](std::size_t) { return "model download was truncated \u2014 removed; try again"; }},
      {"a whole file of another size",
       [](const std::string&) {
         // respond sends an 11-byte body with a stated length, so the whole reply arrives and is
         // still the wrong size.
         return Handler([](const HttpRequest&, Exchange& x) {
           x.respond(200, {{"Content-Type", "application/octet-stream"}}, "not a model");
         });
       },
       [](std::size_t model_bytes) {
         return "the server's language pack is 11 bytes, not " + std::to_string(model_bytes) +
                " \u2014 it is not the expected file, so it was removed; downloading it again "
                "will not help";
       }},
  };
  for (const auto& c : cases) {
    InstallWorld w;
    w.install_current_program();
    w.override_file("madlad-q3km.gguf", c.handler(w.model));
    auto core = w.core();
    auto r = engine_install(*core);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error(w.model.size())) << c.name;
    EXPECT_FALSE(fs::exists(w.engine / "madlad-q3km.gguf")) << c.name;
  }
}

// The same core is used for three installs, each with a different state on disk or a different
// server answer.
TEST(Install, ModelThatFailsMidwayIsKeptForResumeUnlessTooLong) {
  InstallWorld w;
  w.install_current_program();
  w.override_file("madlad-q3km.gguf",
                  [&w](const HttpRequest&, Exchange& x) { x.respond(503, {}, "later"); });
  auto core = w.core();
  // Nothing on disk yet: there is nothing to resume, and the failure does not say there is.
  EXPECT_EQ(engine_install(*core).error(), "download failed (HTTP 503)");
  EXPECT_FALSE(fs::exists(w.engine / "madlad-q3km.gguf"));

  // A 1000-byte prefix is on disk, so the next attempt asks for the rest and the error says the
  // part is kept.
  write_file(w.engine / "madlad-q3km.gguf", w.model.substr(0, 1000));
  EXPECT_EQ(engine_install(*core).error(),
            "download failed (HTTP 503) \u2014 the part already downloaded is kept, and the next "
            "attempt resumes from it");
  EXPECT_EQ(fs::file_size(w.engine / "madlad-q3km.gguf"), 1000u);
  // The resume request starts at the first byte not yet on disk.
  EXPECT_EQ(w.server->requests().back().header("Range"), "bytes=1000-");

  const std::string longer = w.model + "extra bytes";
  // The reply states ten bytes more than it sends, so the read fails; the bytes that did arrive
  // already exceed the expected model size, and the file is removed rather than kept for a resume.
  w.override_file("madlad-q3km.gguf", [longer](const HttpRequest&, Exchange& x) {
    x.send_head(200, {{"Content-Length", std::to_string(longer.size() + 10)}});
    x.send_raw(longer);
  });
  EXPECT_TRUE(engine_install(*core).error().starts_with("download read failed: "));
  EXPECT_FALSE(fs::exists(w.engine / "madlad-q3km.gguf"));
}

// The final message of an install that succeeded without the checker.
constexpr const char* CHECKER_MESSAGE =
    "Installed. The checker could not be downloaded \u2014 translations work; the checker is "
    "fetched again next time Pelundra opens.";

// Requests keep the files they found between calls; every install and uninstall makes the next
// request of the same core see what it changed.
TEST(Install, RequestsSeeWhatInstallAndUninstallChanged) {
  InstallWorld w;
  w.vars["TMPDIR"] = w.dir.path().string();
  auto core = w.core();
  const auto& engine = testing::engine_under_test();
  const std::string expected = engine.translation_of("hello world", "deu_Latn");
  // Both lambdas turn a result into one string, the value or the error, so each step's outcome can
  // be compared directly.
  auto translate = [&] {
    auto t = engine_translate(*core, TranslateArgs{"hello world", "deu_Latn", {}, {}});
    return t ? t.value() : t.error();
  };
  auto embed = [&] {
    auto e = engine_embed(*core, EmbedArgs{{"ok"}, std::nullopt});
    return e ? "vectors: " + std::to_string(e.value().size()) : e.error();
  };
  const std::string not_installed = "the translation engine is not installed";

  // Before any install, requests fail with the not-installed text.
  EXPECT_EQ(translate(), not_installed);
  // The checker's body is cut short, so this install succeeds without a checker; stderr is
  // captured to keep the install's log line out of the test output.
  w.override_file("minilm-q4.gguf", short_body(w.judge));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(engine_install(*core).ok());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(translate(), expected);
  EXPECT_EQ(embed(), "judge-not-installed");

  // After uninstall the same core no longer finds the program it used a moment ago.
  ASSERT_TRUE(engine_uninstall(*core).ok());
  EXPECT_EQ(translate(), not_installed);
  EXPECT_EQ(embed(), "judge-not-installed");

  // This time with the checker (a daemon reads which checker to use when it starts).
  w.override_file("minilm-q4.gguf", Handler());
  ASSERT_TRUE(engine_install(*core).ok());
  EXPECT_EQ(translate(), expected);
  EXPECT_EQ(embed(), "vectors: 1");
}

// A truncated checker leaves the install successful: no judge path in the result, the checker
// message last and one log line on stderr.
TEST(Install, CheckerFailureOnlyChangesTheFinalMessage) {
  InstallWorld w;
  w.install_current_program();
  write_file(w.engine / "madlad-q3km.gguf", w.model);
  w.override_file("minilm-q4.gguf", short_body(w.judge));
  auto core = w.core();
  ::testing::internal::CaptureStderr();
  auto r = engine_install(*core);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.value().judge);
  EXPECT_EQ(w.messages().back()["message"], CHECKER_MESSAGE);
  EXPECT_EQ(err,
            "[install] checker download failed: checker download was truncated \u2014 removed; "
            "it will be retried\n");
  // A truncated file is removed, unlike a cancelled one, which is kept for resuming.
  EXPECT_FALSE(fs::exists(w.engine / "minilm-q4.gguf"));
}

TEST(Install, CancelDuringTheCheckerStageThenEnsureJudgeStaysCancelled) {
  InstallWorld w;
  w.install_current_program();
  write_file(w.engine / "madlad-q3km.gguf", w.model);
  // The reply states the checker's full length, sends the first 1000 bytes and then stalls, so the
  // download is stuck with 1000 bytes on disk.
  w.override_file("minilm-q4.gguf", [&w](const HttpRequest&, Exchange& x) {
    x.send_head(200, {{"Content-Length", std::to_string(w.judge.size())}});
    x.send_raw(std::string_view(w.judge).substr(0, 1000));
    x.stall();
  });
  auto core = w.core();
  // Cancel once the first bytes are on disk, while the server is silent.
  std::thread canceller([&w] {
    std::error_code ec;
    for (int i = 0; i < 500 && fs::file_size(w.engine / "minilm-q4.gguf", ec) != 1000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)engine_cancel_install();
  });
  ::testing::internal::CaptureStderr();
  auto r = engine_install(*core);
  canceller.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[install] checker download failed: cancelled\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(w.messages().back()["message"], CHECKER_MESSAGE);
  EXPECT_EQ(fs::file_size(w.engine / "minilm-q4.gguf"), 1000u);  // kept for the resume

  // The cancel flag is still set after the install returns, so ensure_judge fails with "cancelled"
  // without opening a connection and without touching the partial file.
  const auto before = w.server->connections();
  auto j = engine_ensure_judge(*core);
  ASSERT_FALSE(j.ok());
  EXPECT_EQ(j.error(), "cancelled");
  EXPECT_EQ(w.server->connections(), before);
  EXPECT_EQ(fs::file_size(w.engine / "minilm-q4.gguf"), 1000u);

  // The next install clears the flag and resumes the checker.
  w.override_file("minilm-q4.gguf", nullptr);
  ASSERT_TRUE(engine_install(*core).ok());
  EXPECT_EQ(w.server->requests().back().header("Range"), "bytes=1000-");
  EXPECT_TRUE(read_file(w.engine / "minilm-q4.gguf") == w.judge);
}

// The cancel flag outlives an install, as the test above shows, so it is cleared before relying on
// it.
TEST(Install, EnsureJudgeFetchesAMissingChecker) {
  InstallWorld w;
  auto core = w.core();
  install_cancelled() = false;
  auto s = engine_ensure_judge(*core);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.value().judge, (w.engine / "minilm-q4.gguf").string());
  EXPECT_EQ(w.stages(), (Strings{"judge"}));
  // A second call finds the checker and opens no new connection.
  const auto again = w.server->connections();
  ASSERT_TRUE(engine_ensure_judge(*core).ok());
  EXPECT_EQ(w.server->connections(), again);
}

// With 1 GiB free and the real sizes, the needed 1.7 GB exceeds the available 1.0 GB; the message
// names the shortfall, needed minus available, and the install fails before any request.
TEST(Install, NotEnoughDiskSpaceWording) {
  InstallWorld w;
  w.free_space = 1ull << 30;
  auto cfg = w.config();
  cfg.env.model_bytes = MODEL_BYTES;
  cfg.env.judge_bytes = JUDGE_BYTES;
  EngineCore core(std::move(cfg));
  auto r = engine_install(core);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not enough disk space: the install needs 1.7 GB free in " +
                           w.engine.string() +
                           " and only 1.0 GB is available \u2014 free 0.7 GB and press Download "
                           "again");
  EXPECT_TRUE(w.paths().empty());

  // Bytes already on disk count against what is missing.
  make_sized(w.engine / "madlad-q3km.gguf", MODEL_BYTES - 1000);
  // The space now covers the 1000 missing model bytes, the whole checker and a further fixed
  // amount, so the check passes and the install reaches the download, which is then stopped by the
  // 503.
  w.free_space = 268435456 + 1000 + JUDGE_BYTES;
  auto cfg2 = w.config();
  cfg2.env.model_bytes = MODEL_BYTES;
  cfg2.env.judge_bytes = JUDGE_BYTES;
  w.install_current_program();
  w.override_file("madlad-q3km.gguf",
                  [](const HttpRequest&, Exchange& x) { x.respond(503, {}, "stop here"); });
  EngineCore core2(std::move(cfg2));
  EXPECT_TRUE(engine_install(core2).error().starts_with("download failed (HTTP 503) \u2014 "));
}

TEST(Install, GibText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.0 GB"},
      {1799033568, "1.7 GB"},
      {1ull << 30, "1.0 GB"},
      {725291744, "0.7 GB"},
      {(1ull << 30) / 20 + 1, "0.1 GB"},
      {(1ull << 30) / 20, "0.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(gib_text(bytes), text) << bytes;
}

// The base is joined to the name with a slash as it stands, so a base that already ends in a slash
// gives a double slash.
TEST(Install, DownloadAddressUsesTheBaseAsGiven) {
  testing::EnvMap vars;
  EXPECT_EQ(download_address(vars.env(), "PELUNDRA_PACK_BASE_URL", DEFAULT_PACK_BASE_URL, "m"),
            std::string(DEFAULT_PACK_BASE_URL) + "/m");
  vars["PELUNDRA_PACK_BASE_URL"] = "http://127.0.0.1:9/p/";
  EXPECT_EQ(download_address(vars.env(), "PELUNDRA_PACK_BASE_URL", DEFAULT_PACK_BASE_URL, "m"),
            "http://127.0.0.1:9/p//m");
}

// With no engine folder, uninstall removes nothing and reports 0 bytes.
TEST(Uninstall, RemovesFilesAndLinksButNotFolders) {
  InstallWorld w;
  auto core = w.core();
  EXPECT_EQ(engine_uninstall(*core).value(), 0u);  // no folder
  write_file(w.engine / "a", std::string(100, 'a'));
  write_file(w.engine / "b", std::string(20, 'b'));
  write_file(w.engine / "sub" / "inner", "stays");
  write_file(w.dir.path() / "outside", std::string(50, 'o'));
  fs::create_symlink(w.dir.path() / "outside", w.engine / "link");
  fs::create_symlink(w.engine / "sub", w.engine / "dirlink");
  auto r = engine_uninstall(*core);
  ASSERT_TRUE(r.ok()) << r.error();
  // Only the two regular files count: 100 + 20 = 120; links are removed without counting their
  // targets, and a link to a folder, the subfolder and its file all stay.
  EXPECT_EQ(r.value(), 120u);
  EXPECT_FALSE(fs::exists(w.engine / "a"));
  EXPECT_FALSE(fs::is_symlink(w.engine / "link"));
  EXPECT_TRUE(fs::exists(w.dir.path() / "outside"));
  EXPECT_TRUE(fs::exists(w.engine / "sub" / "inner"));
  EXPECT_TRUE(fs::is_symlink(w.engine / "dirlink"));
}

TEST(Uninstall, StopsTheRunningDaemonFirst) {
  testing::World engine_world;
  InstallWorld w;
  auto cfg = engine_world.config();
  cfg.env = w.vars.env();
  EngineCore core(std::move(cfg));
  auto d = spawn_daemon(core.config, FAKE_ENGINE_PATH, engine_world.model, 0);
  ASSERT_TRUE(d.ok()) << d.error();
  core.state.daemon = std::move(d).value();
  core.state.gpu_layers = 5;
  // Uninstall drops the running daemon and resets the GPU layer count to 0.
  ASSERT_TRUE(engine_uninstall(core).ok());
  EXPECT_FALSE(core.state.daemon);
  EXPECT_EQ(core.state.gpu_layers, 0u);
}

}  // namespace
}  // namespace pel::engine
