// The engine program's pure rules: command lines, request lines, thread counts, chunking and the
// language tags (which must follow the pages' language table).

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "engine-program/chunking.h"
#include "engine-program/languages.h"
#include "engine-program/protocol.h"

namespace pel::engine_program {
namespace {

using Args = std::vector<std::string>;

// The result holds ServeOptions for the --serve form or OneShotOptions for five positional
// arguments. serve() calls value() and so assumes success.
TEST(CommandLine, DaemonAndOneShotForms) {
  auto serve = [](const Args& a) { return std::get<ServeOptions>(parse_command_line(a).value()); };
  EXPECT_EQ(serve({"--serve", "m.gguf"}).model, "m.gguf");
  const auto full = serve({"--serve", "m.gguf", "--gpu-layers", "35", "--judge", "j.gguf"});
  EXPECT_EQ(full.gpu_layers, 35u);
  EXPECT_EQ(full.judge, "j.gguf");
  // The options after the model may come in either order.
  EXPECT_EQ(serve({"--serve", "m", "--judge", "j", "--gpu-layers", "0"}).gpu_layers, 0u);

  const auto one = parse_command_line({"m", "in", "deu_Latn", "eng_Latn", "out"});
  ASSERT_TRUE(one.ok());
  const auto& o = std::get<OneShotOptions>(one.value());
  EXPECT_EQ(o.input, "in");
  EXPECT_EQ(o.target, "deu_Latn");
  EXPECT_EQ(o.output, "out");

  // Refused, in order: no arguments, no model, an option in the model's place, a count that is
  // missing, negative, signed or 2^32 (one past the largest 32-bit unsigned value), an unknown
  // option, four positional arguments, and an option where the one-shot model goes.
  const Args refused[] = {
      {},
      {"--serve"},
      {"--serve", "--judge", "j"},
      {"--serve", "m", "--gpu-layers"},
      {"--serve", "m", "--gpu-layers", "-1"},
      {"--serve", "m", "--gpu-layers", "+3"},
      {"--serve", "m", "--gpu-layers", "4294967296"},
      {"--serve", "m", "--gpu", "3"},
      {"m", "in", "deu_Latn", "out"},
      {"--help", "in", "deu_Latn", "eng_Latn", "out"},
  };
  for (const auto& a : refused) {
    auto r = parse_command_line(a);
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(a);
    // The application takes a "usage:" answer to --serve as a program without daemon mode.
    EXPECT_TRUE(r.error().starts_with("usage: ")) << r.error();
  }
}

TEST(RequestLine, FourTabSeparatedFields) {
  auto r = parse_request_line("/t/a-in.txt\tEMBED\tx\t/t/a-out.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_embedding());
  EXPECT_EQ(r.value().output, "/t/a-out.txt");
  auto t = parse_request_line("/in\tdeu_Latn\teng_Latn\t/out");
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(t.value().is_embedding());
  EXPECT_EQ(t.value().source, "eng_Latn");

  // Refused, in order: an empty line, three fields, five fields, an empty input path and an empty
  // output path.
  for (const char* bad : {"", "/in\tdeu_Latn\t/out", "/in\tdeu_Latn\teng_Latn\t/out\textra",
                          "\tdeu_Latn\teng_Latn\t/out", "/in\tdeu_Latn\teng_Latn\t"}) {
    auto b = parse_request_line(bad);
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_TRUE(b.error().starts_with("malformed request")) << b.error();
  }
}

TEST(Replies, ErrorReplyStaysOneLine) {
  // Each CR and LF becomes a space, so "bad\nthing\r" keeps a trailing space and the reply stays
  // on one line. An empty message gets a fallback text.
  EXPECT_EQ(error_reply("bad\nthing\r"), "ERR bad thing ");
  EXPECT_EQ(error_reply(""), "ERR unknown failure");
}

TEST(Threads, VariableFirstThenProcessorsLessTwo) {
  const struct {
    const char* variable;  // nullptr: unset
    long cpus;
    int want;
  } cases[] = {
      {"4", 16, 4},    {"1", 2, 1},     {nullptr, 16, 8}, {nullptr, 10, 8}, {nullptr, 4, 2},
      {nullptr, 3, 1}, {nullptr, 1, 1}, {nullptr, -1, 2}, {"0", 6, 4},      {"x", 6, 4},
      {"-2", 6, 4},    {"", 6, 4},      {"300", 6, 4},    {"256", 6, 256},
  };
  for (const auto& c : cases) {
    const auto v = c.variable ? std::optional<std::string_view>(c.variable) : std::nullopt;
    EXPECT_EQ(thread_count(v, c.cpus), c.want) << (c.variable ? c.variable : "unset") << c.cpus;
  }
}

TEST(Threads, NarrowModelsUseFewer) {
  const struct {
    int threads, width, want;
  } cases[] = {{8, 64, 1},   {8, 384, 3},  {8, 512, 4}, {8, 1024, 8},
               {8, 4096, 8}, {2, 1024, 2}, {0, 1024, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(threads_for_width(c.threads, c.width), c.want) << c.threads << " " << c.width;
  }
}

TEST(Chunking, PrefersSentenceEndsThenWordStarts) {
  using Pieces = std::vector<std::string>;
  using Ends = std::vector<std::size_t>;
  // The SentencePiece word-start mark; a piece that begins with it starts a word.
  const std::string w = "\u2581";
  const struct {
    Pieces pieces;
    std::size_t limit;
    Ends want;
  } cases[] = {
      {{}, 4, {}},
      {{w + "a", w + "b"}, 4, {2}},
      // A sentence end in the second half of the window wins over later word starts.
      {{w + "a", w + "b", w + "c.", w + "d", w + "e", w + "f"}, 4, {3, 6}},
      // Too early (first half): cut before the last word start instead.
      {{w + "a.", w + "b", w + "c", w + "d", w + "e", w + "f"}, 4, {4, 6}},
      // A word split into pieces stays whole when it can.
      {{w + "a", "x", "y", w + "b", "z", "z", "z"}, 4, {3, 7}},
      // No word start at all: cut at the limit.
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 4, {4, 8, 9}},
      // Full-width sentence ends count too.
      {{w + "x", "y", w + "\u4f60\u597d\u3002", w + "z", "q"}, 4, {3, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunk_ends(c.pieces, c.limit), c.want) << ::testing::PrintToString(c.pieces);
    // start moves to the previous end, so each chunk of the expected ends is checked to hold at
    // most limit pieces.
    for (std::size_t i = 0, start = 0; i < c.want.size(); start = c.want[i++]) {
      EXPECT_LE(c.want[i] - start, c.limit);
    }
  }
}

// Reads the pages' language table and matches rows shaped like ["code", "name", "<2..>"]. Each row
// must equal the entry at the same position in language_tags(), extra rows fail the ASSERT, and 66
// rows are expected.
TEST(Languages, FollowThePagesLanguageTable) {
  std::ifstream in(LANGUAGES_TS);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string ts = ss.str();
  const std::regex row(R"re(\["(\w+)", "[^"]*", "(<2[^"]+>)")re");
  std::size_t rows = 0;
  for (auto it = std::sregex_iterator(ts.begin(), ts.end(), row); it != std::sregex_iterator();
       ++it, ++rows) {
    ASSERT_LT(rows, language_tags().size());
    EXPECT_EQ(language_tags()[rows].flores, (*it)[1].str());
    EXPECT_EQ(language_tags()[rows].tag, (*it)[2].str());
  }
  EXPECT_EQ(rows, 66u);
  EXPECT_EQ(madlad_tag("pes_Arab"), "<2fa>");
  EXPECT_EQ(madlad_tag("npi_Deva"), "<2ne>");
  EXPECT_EQ(madlad_tag("zho_Hant"), "<2zh>");
  // The lookup is case-sensitive, since deu_latn is refused.
  EXPECT_EQ(madlad_tag("deu_latn"), std::nullopt);
  EXPECT_EQ(madlad_tag("xxx_Latn"), std::nullopt);
}

}  // namespace
}  // namespace pel::engine_program
