// engine_translate and engine_embed against the stand-in engine: daemon (re)starts and events,
// the one-shot fallback, time-outs, exact error texts and request files.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/requests.h"
#include "fixture.h"

namespace pel::engine {
namespace {
using namespace std::chrono_literals;
using testing::World;
using testing::write_file;

// Builds translate arguments aimed at deu_Latn and leaves source unset; the request line checked
// further down shows eng_Latn in its place. timeout_ms stays empty unless one is given.
TranslateArgs tr(std::string text, std::optional<std::uint64_t> timeout = std::nullopt) {
  TranslateArgs a;
  a.text = std::move(text);
  a.target = "deu_Latn";
  a.timeout_ms = timeout;
  return a;
}

// Builds embed arguments. An empty texts vector is valid and is answered with no vectors, as the
// embed test below shows.
EmbedArgs em(std::vector<std::string> texts, std::optional<std::uint64_t> timeout = std::nullopt) {
  EmbedArgs a;
  a.texts = std::move(texts);
  a.timeout_ms = timeout;
  return a;
}

using Strings = std::vector<std::string>;

// The first request starts the daemon and emits starting, then ready. A second request reuses that
// daemon silently. After stop_engine_locked, the next request starts a fresh daemon with another
// starting/ready pair.
TEST(Translate, DaemonAnswersWithDefaultsAndCleansUp) {
  World w;
  const auto& engine = testing::engine_under_test();
  auto core = w.core();
  auto r = engine_translate(*core, tr("hello world"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), engine.translation_of("hello world", "deu_Latn"));
  EXPECT_EQ(w.events->states(), (Strings{"starting", "ready"}));

  // The running daemon serves the next request without events; after a stop it restarts.
  const std::string again = "good morning friend";
  EXPECT_EQ(engine_translate(*core, tr(again)).value(), engine.translation_of(again, "deu_Latn"));
  // Still two states, because the reused daemon emitted nothing.
  EXPECT_EQ(w.events->states().size(), 2u);
  stop_engine_locked(*core);
  EXPECT_EQ(engine_translate(*core, tr("hello world")).value(),
            engine.translation_of("hello world", "deu_Latn"));
  EXPECT_EQ(w.events->states(), (Strings{"starting", "ready", "starting", "ready"}));
  // Each request's in and out files are gone once the answer is back.
  EXPECT_TRUE(w.temp_files().empty());
  // The request log and start records below exist only when stand_in() is true, so with the real
  // engine the test ends here.
  if (!engine.stand_in()) return;

  const auto reqs = w.requests();
  // Three translate calls send one request line each, across two daemons.
  ASSERT_EQ(reqs.size(), 3u);
  const std::string pid = std::to_string(::getpid());
  // Temporary names start with the tmp folder, a fixed prefix and this process id, followed by a
  // part unique to the request.
  const auto tmp = w.tmp.string() + "/pelundra-" + pid + "-";
  EXPECT_TRUE(reqs[0].starts_with(tmp)) << reqs[0];
  // A request line is the input path, target, source and output path, separated by tabs. The
  // substr cuts the unique part out of the input name, so the output name must share it: an input
  // of <tmp>7-in.txt requires an output of <tmp>7-out.txt.
  EXPECT_TRUE(reqs[0].ends_with("-in.txt\tdeu_Latn\teng_Latn\t" + tmp +
                                reqs[0].substr(tmp.size(), reqs[0].find("-in.txt") - tmp.size()) +
                                "-out.txt"))
      << reqs[0];
  // One serve start for the first daemon and one after the stop.
  EXPECT_EQ(w.starts("serve").size(), 2u);
}

// The exit-after directive makes the daemon answer and then exit by itself. The loop polls
// build_engine_status up to 100 times at 10 ms, about one second, until daemon_live turns false,
// so the next request meets a dead process instead of racing its exit.
TEST(Translate, DaemonThatExitedOnItsOwnIsRestarted) {
  REQUIRE_STAND_IN();
  World w;
  auto core = w.core();
  ASSERT_TRUE(engine_translate(*core, tr("@@d:exit-after\nOne")).ok());
  for (int i = 0; i < 100 && build_engine_status(*core).daemon_live; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // The dead daemon is replaced by a new one, and no one-shot run takes its place.
  EXPECT_EQ(engine_translate(*core, tr("Two")).value(), "[deu_Latn] Two");
  EXPECT_EQ(w.events->states(), (Strings{"starting", "ready", "starting", "ready"}));
  EXPECT_TRUE(w.starts("oneshot").empty());
}

// serve=usage in the model file makes the serve start fail. The failure is remembered: every later
// translation goes straight to a one-shot run, with no further events and no second serve attempt.
TEST(Translate, ProgramWithoutDaemonModeUsesOneShotForever) {
  REQUIRE_STAND_IN();
  World w;
  write_file(w.model, "serve=usage\n");
  auto core = w.core();
  EXPECT_EQ(engine_translate(*core, tr("Hello")).value(), "[deu_Latn] Hello");
  EXPECT_EQ(w.events->states(), (Strings{"starting", "failed"}));
  EXPECT_EQ(engine_translate(*core, tr("Again")).value(), "[deu_Latn] Again");
  EXPECT_EQ(w.events->states().size(), 2u);
  EXPECT_EQ(w.starts("serve").size(), 1u);
  ASSERT_EQ(w.starts("oneshot").size(), 2u);
  // argv[1] is the model path, argv[3] the target and argv[4] the source; the one-shot run is
  // given 2 threads.
  const auto one = w.starts("oneshot")[0]["argv"];
  EXPECT_EQ(one[1], w.model.string());
  EXPECT_EQ(one[3], "deu_Latn");
  EXPECT_EQ(one[4], "eng_Latn");
  EXPECT_EQ(w.starts("oneshot")[0]["threads"], "2");
  // Embeddings have no one-shot path, so without a daemon they fail outright and daemon_ok stays
  // false.
  auto e = engine_embed(*core, em({"x"}));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "judge unavailable: no daemon");
  EXPECT_EQ(core->state.daemon_ok, false);
  EXPECT_TRUE(w.temp_files().empty());
}

// Each directive spoils the daemon's reply in its own way: an error reply, a blank reply, OK
// without an output file, whitespace-only or undecodable output, a crash, or a malformed line. In
// every case one one-shot run answers the request, the daemon is killed, and the next request
// starts a new daemon.
TEST(Translate, DaemonFailuresFallBackToOneShotAndRestartNextTime) {
  REQUIRE_STAND_IN();
  const char* directives[] = {
      "@@d:reply=ERR boom",    "@@d:reply=   ", "@@d:ok-nofile", "@@d:output= \\n \\n",
      "@@d:output=\\xff\\xfe", "@@d:crash",     "@@d:bad-line",
  };
  for (const char* d : directives) {
    World w;
    auto core = w.core();
    auto r = engine_translate(*core, tr(std::string(d) + "\nHello"));
    ASSERT_TRUE(r.ok()) << d << ": " << r.error();
    EXPECT_EQ(r.value(), "[deu_Latn] Hello") << d;
    EXPECT_EQ(w.starts("oneshot").size(), 1u) << d;
    EXPECT_FALSE(core->state.daemon) << d;  // killed after the failed request
    EXPECT_TRUE(engine_translate(*core, tr("Next")).ok());
    EXPECT_EQ(w.events->states(), (Strings{"starting", "ready", "starting", "ready"})) << d;
    EXPECT_TRUE(w.temp_files().empty()) << d;
  }
}

// A daemon that never answers is killed once the 1000 ms time-out passes. The time-out is reported
// as such and is not retried through a one-shot run.
TEST(Translate, NoReplyTimesOutWithoutFallback) {
  REQUIRE_STAND_IN();
  World w;
  auto core = w.core();
  const auto t0 = UptimeClock::now();
  auto r = engine_translate(*core, tr("@@d:silent\nHello", 1000));
  const auto took = UptimeClock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "translation timed out");
  // A daemon that never answers would hold the request until ctest ends it without the time-out.
  EXPECT_GE(took, 1000ms);
  EXPECT_FALSE(core->state.daemon);
  EXPECT_TRUE(w.starts("oneshot").empty());
  EXPECT_TRUE(w.temp_files().empty());
}

// Only a real time-out is reported as one. An ERR reply whose text says timed out is passed on
// with its trailing space trimmed and gets no one-shot retry, and the daemon is still stopped.
TEST(Translate, FailureReplyMentioningTimedOutIsReturnedAsIs) {
  REQUIRE_STAND_IN();
  World w;
  auto core = w.core();
  auto r = engine_translate(*core, tr("@@d:reply=ERR decoder timed out \nHello"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "translate engine failed: ERR decoder timed out");
  EXPECT_TRUE(w.starts("oneshot").empty());
  EXPECT_FALSE(core->state.daemon);
}

// Each case first makes the daemon reply ERR x, so the request falls through to the one-shot run,
// whose @@o directives then shape the outcome.
TEST(Translate, OneShotOutcomes) {
  REQUIRE_STAND_IN();
  const struct {
    const char* directives;
    std::uint64_t timeout;
    const char* error;
  } cases[] = {
      {"@@o:print=a\\nlast\\n\\n\n@@o:exit=2", 120000, "translate engine failed: last"},
      {"@@o:print=one\\r\\ntwo  \\r\\n\n@@o:exit=1", 120000, "translate engine failed: two"},
      {"@@o:exit=2", 120000, "translate engine failed: exit Some(2)"},
      {"@@o:signal", 120000, "translate engine failed: exit None"},
      {"@@o:print=\\xff\\n\n@@o:exit=3", 120000, "translate engine failed: exit Some(3)"},
      {"@@o:output= \\n\\t", 120000, "translate engine produced no output"},
      {"@@o:hang", 600, "translation timed out"},
  };
  for (const auto& c : cases) {
    World w;
    auto core = w.core();
    // Output of a, last and blank lines with exit 2 reports the last non-blank line, last. CRLF
    // lines with trailing spaces report two. No output reports the status as Some(2), or None when
    // a signal ended the run. A line of invalid bytes gives way to the status. Whitespace-only
    // output counts as no output. A hang ends at the 600 ms time-out.
    auto r = engine_translate(
        *core, tr(std::string("@@d:reply=ERR x\n") + c.directives + "\nHi", c.timeout));
    ASSERT_FALSE(r.ok()) << c.directives;
    EXPECT_EQ(r.error(), c.error) << c.directives;
    EXPECT_TRUE(w.temp_files().empty()) << c.directives;
  }
}

// Checks run before anything starts, in a fixed order. A missing program with the model present
// gives the missing-program text; a missing model with the program present gives model not
// installed; both missing give engine not installed. For embeddings the checker variable is
// checked first: with it erased, the error is judge-not-installed even though the engine is also
// missing.
TEST(Translate, PreconditionsInOrderTouchNothing) {
  World w;
  auto core = w.core();
  // A program that is gone while the model is still there went away after an install.
  const std::string program = *w.vars.env().get("PELUNDRA_ENGINE_CLI");
  w.vars["PELUNDRA_ENGINE_CLI"] = (w.dir.path() / "missing").string();
  EXPECT_EQ(engine_translate(*core, tr("x")).error(), "the translation engine program is missing");
  w.vars["PELUNDRA_ENGINE_CLI"] = program;
  w.vars["PELUNDRA_ENGINE_MODEL"] = (w.dir.path() / "missing").string();
  EXPECT_EQ(engine_translate(*core, tr("x")).error(), "the translation model is not installed");
  w.vars["PELUNDRA_ENGINE_CLI"] = (w.dir.path() / "missing").string();
  EXPECT_EQ(engine_translate(*core, tr("x")).error(), "the translation engine is not installed");
  // An empty batch still goes through the checks.
  EXPECT_EQ(engine_embed(*core, em({})).error(), "the translation engine is not installed");
  w.vars.vars->erase("PELUNDRA_ENGINE_JUDGE");
  EXPECT_EQ(engine_embed(*core, em({})).error(), "judge-not-installed");
  // No start was tried, so no state events were emitted and daemon_ok was never set.
  EXPECT_TRUE(w.events->states().empty());
  EXPECT_FALSE(core->state.daemon_ok);
}

// A tab or newline in a language code would add fields or a line to the tab-separated request, so
// such codes are refused before any process starts. This target would otherwise carry an EMBED
// request with the checker path.
TEST(Translate, LanguageCodesThatCouldSplitTheRequestLineAreRefused) {
  World w;
  auto core = w.core();
  TranslateArgs a = tr("x");
  a.target = "deu_Latn\t" + w.judge.string() + "\tEMBED\tx";
  EXPECT_EQ(engine_translate(*core, a).error(), "invalid target language code");
  a = tr("x");
  a.source = "eng_Latn\n";
  EXPECT_EQ(engine_translate(*core, a).error(), "invalid source language code");
  EXPECT_TRUE(w.log().empty());  // no process was started, nothing was sent
}

// cfg.now advances one second per read, so ticks counts the clock reads. A success reads the clock
// at start and end. An ERR reply saying timed out reads it once. A plain ERR reply falls back to a
// one-shot run and reads it twice. In each case last_used equals the latest read.
TEST(Translate, LastUsedMovesOnlyWhereTheRequestSucceededOrRanOneShot) {
  REQUIRE_STAND_IN();
  World w;
  auto ticks = std::make_shared<int>(0);
  auto cfg = w.config();
  const auto base = UptimeClock::now();
  cfg.now = [ticks, base] { return base + std::chrono::seconds(++*ticks); };
  EngineCore core(std::move(cfg));
  const struct {
    const char* text;
    int stamps;  // clock reads of the request: 2 when last_used is set at start and end
  } cases[] = {
      {"ok", 2},
      {"@@d:reply=ERR decoder timed out", 1},
      {"@@d:reply=ERR x", 2},
  };
  for (const auto& c : cases) {
    const int before = *ticks;
    (void)engine_translate(core, tr(c.text));
    EXPECT_EQ(*ticks - before, c.stamps) << c.text;
    EXPECT_EQ(core.state.last_used, base + std::chrono::seconds(*ticks)) << c.text;
  }
}

// Three texts give three vectors in the same order. cos is a plain dot product, which equals the
// cosine only for vectors of length one; the self-product of about 1.0 checks that.
TEST(Embed, VectorsOfTheCheckerInTextOrder) {
  REQUIRE_STAND_IN();
  World w;
  auto core = w.core();
  auto r = engine_embed(*core, em({"the cat sat on the mat", "the cat sat on a mat", "zzzq"}));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value().size(), 3u);
  auto cos = [](const Embedding& a, const Embedding& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += static_cast<double>(a[i]) * b[i];
    return s;
  };
  EXPECT_NEAR(cos(r.value()[0], r.value()[0]), 1.0, 1e-5);
  EXPECT_GT(cos(r.value()[0], r.value()[1]), 0.6);
  EXPECT_LT(cos(r.value()[0], r.value()[2]), 0.3);
  // Starting a daemon for an embed request emits no state events.
  EXPECT_TRUE(w.events->states().empty());  // embeddings start daemons silently
  EXPECT_TRUE(w.requests()[0].find("\tEMBED\tx\t") != std::string::npos);
  EXPECT_TRUE(w.temp_files().empty());

  // An empty batch succeeds with no vectors.
  auto empty = engine_embed(*core, em({}));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());

  // @@embed-one yields a vector whose first value is 1.0. @@embed-nan=5 puts NaN at index 5, which
  // embeddings_to_json writes as null.
  auto special = engine_embed(*core, em({"@@embed-one", "@@embed-nan=5\nx"}));
  ASSERT_TRUE(special.ok());
  EXPECT_EQ(special.value()[0][0], 1.0f);
  EXPECT_TRUE(std::isnan(special.value()[1][5]));
  EXPECT_TRUE(embeddings_to_json(special.value())[1][5].is_null());
}

// In each case the second of three texts fails. The third is never sent, so there are two request
// lines, and the daemon is stopped and reaped with no temporary files left. Silent, hanging,
// malformed, crashed and too-late replies all exceed the 500 ms time-out and end as judge timed
// out. A byte count other than 1536 is named with both numbers.
TEST(Embed, AFailureStopsTheBatchAndTheDaemonAndTheNextBatchStartsAnother) {
  REQUIRE_STAND_IN();
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"@@embed-bytes=1535", "judge returned 1535 bytes, expected 1536"},
      {"@@embed-bytes=0", "judge returned 0 bytes, expected 1536"},
      {"@@ok-nofile", "judge output unreadable: No such file or directory"},
      {"@@reply=ERR out of memory ", "judge unavailable: ERR out of memory"},
      {"@@reply=", "judge unavailable: empty response"},
      {"@@silent", "judge timed out"},
      {"@@hang", "judge timed out"},
      {"@@late=2000", "judge timed out"},
      {"@@bad-line", "judge timed out"},
      {"@@crash", "judge timed out"},
  };
  for (const auto& c : cases) {
    World w;
    auto core = w.core();
    auto r = engine_embed(*core, em({"first", c.text, "never sent"}, 500));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
    EXPECT_EQ(w.requests().size(), 2u) << c.text;
    // Stopped and reaped: it writes no file after this, so none of the request's is left.
    EXPECT_FALSE(core->state.daemon) << c.text;
    EXPECT_EQ(w.temp_files(), Strings{}) << c.text;

    // The next batch gets a daemon of its own, which answers it.
    auto next = engine_embed(*core, em({"@@embed-one"}, 5000));
    ASSERT_TRUE(next.ok()) << c.text << ": " << next.error();
    EXPECT_EQ(next.value()[0][0], 1.0f) << c.text;
    EXPECT_EQ(w.starts("serve").size(), 2u) << c.text;
    EXPECT_EQ(w.temp_files(), Strings{}) << c.text;
  }
}

// serve=exit makes the daemon start fail, and the embed request reports no daemon. Unlike the
// translation fallback, this failure is not remembered: emptying the model file lets the next
// embed start a daemon, and translations then share that daemon instead of running one-shot.
TEST(Embed, AFailedStartIsTriedAgainByTheNextRequest) {
  REQUIRE_STAND_IN();
  World w;
  write_file(w.model, "serve=exit\n");
  auto core = w.core();
  auto r = engine_embed(*core, em({"x"}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "judge unavailable: no daemon");
  // The program starts again (as after a repair, or once memory was freed).
  write_file(w.model, "");
  auto again = engine_embed(*core, em({"@@embed-one"}));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()[0][0], 1.0f);
  EXPECT_EQ(w.starts("serve").size(), 2u);
  // Translations use the daemon the checker started.
  EXPECT_EQ(engine_translate(*core, tr("Hello")).value(), "[deu_Latn] Hello");
  EXPECT_TRUE(w.starts("oneshot").empty());
  EXPECT_EQ(w.temp_files(), Strings{});
}

// The first request gives up after 100 ms, while the daemon answers at 400 ms with 7 bytes. The
// next request may come after that stale reply has arrived (600 ms wait) or while it is still owed
// (no wait). Either way it must get its own one-vector answer, and no stale output file may
// remain.
TEST(Embed, LateReplyIsNotTakenAsTheAnswerToTheNextRequest) {
  REQUIRE_STAND_IN();
  const struct {
    const char* name;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"the stale OK is queued when the next request starts", 600ms},
      // The daemon still works on the old request: the first line to come is its reply.
      {"the next request is sent while the old one is still owed its reply", 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    auto core = w.core();
    auto r = engine_embed(*core, em({"@@late=400\n@@embed-bytes=7"}, 100));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "judge timed out");
    std::this_thread::sleep_for(c.wait);
    auto next = engine_embed(*core, em({"@@embed-one"}));
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value()[0][0], 1.0f);
    // The late reply's output file went with it.
    EXPECT_EQ(w.temp_files(), Strings{});
  }
}

// A daemon started for a translation without the checker variable keeps running without a checker
// after the variable is set. The embed therefore fails with the daemon's ERR text, which the two
// engines word differently. That failure stops the daemon, and the next embed starts one that
// loads the checker.
TEST(Embed, CheckerPathIsFixedWhenTheDaemonStarts) {
  World w;
  w.vars.vars->erase("PELUNDRA_ENGINE_JUDGE");
  auto core = w.core();
  ASSERT_TRUE(engine_translate(*core, tr("hello world")).ok());  // daemon without --judge
  w.vars["PELUNDRA_ENGINE_JUDGE"] = w.judge.string();
  auto r = engine_embed(*core, em({"x"}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), testing::engine_under_test().stand_in()
                           ? "judge unavailable: ERR no checker model loaded"
                           : "judge unavailable: ERR no checker model was loaded (the daemon runs "
                             "without --judge)");
  // The daemon that failed went with its request; the next one is started with the checker.
  auto next = engine_embed(*core, em({"x"}));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next.value().size(), 1u);
}

// What only the real engine program shows: real vectors, and a refusal that the one-shot run
// repeats as its last line.
#define REQUIRE_REAL_ENGINE()                                                     \
  do {                                                                            \
    if (testing::engine_under_test().stand_in()) {                                \
      GTEST_SKIP() << "needs the real engine program (set PELUNDRA_TEST_ENGINE)"; \
    }                                                                             \
  } while (0)

// Runs only when stand_in() is false. Each checker case pairs a text with reference values, and
// all EMBEDDING_DIMENSIONS components must lie within 1e-4 of them, in text order.
TEST(Embed, RealCheckerVectorsFollowTheReferenceInTextOrder) {
  REQUIRE_REAL_ENGINE();
  World w;
  auto core = w.core();
  const auto cases = testing::engine_under_test().checker_cases();
  Strings texts;
  for (const auto& c : cases) texts.push_back(c.first);
  auto r = engine_embed(*core, em(texts));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t k = 0; k < EMBEDDING_DIMENSIONS; ++k) {
      ASSERT_NEAR(r.value()[i][k], cases[i].second[k], 1e-4) << texts[i] << " value " << k;
    }
  }
  EXPECT_TRUE(w.temp_files().empty());
}

// The real model refuses tha_Thai with an error naming the missing tag. The daemon is stopped
// after the failure reply, and the next ordinary request starts a new one, which gives a second
// starting/ready pair.
TEST(Translate, RealEngineRefusalIsRetriedOnceThenReported) {
  REQUIRE_REAL_ENGINE();
  World w;
  auto core = w.core();
  // A code of the language table whose tag this small model does not have.
  TranslateArgs a = tr("hello world");
  a.target = "tha_Thai";
  auto r = engine_translate(*core, a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "translate engine failed: the translation model has no language tag <2th>");
  EXPECT_FALSE(core->state.daemon);  // stopped after its failure reply
  EXPECT_EQ(engine_translate(*core, tr("hello world")).value(),
            testing::engine_under_test().translation_of("hello world", "deu_Latn"));
  EXPECT_EQ(w.events->states(), (Strings{"starting", "ready", "starting", "ready"}));
  EXPECT_TRUE(w.temp_files().empty());
}

}  // namespace
}  // namespace pel::engine
