// Finders, environment parsing, folder listing and the pure helpers of the engine.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/daemon.h"
#include "engine/locations.h"
#include "engine/requests.h"
#include "fixture.h"

namespace pel::engine {
namespace {
namespace fs = std::filesystem;
using testing::EnvMap;
using testing::make_sized;
using testing::TempDir;
using testing::write_file;

// The parse trims ASCII and Unicode spaces, allows one leading '+' and then digits only, and the
// result must fit in 32 bits (4294967295 passes, 4294967296 does not); any other text yields 0.
TEST(GpuLayers, StrictDecimalParse) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {" 12 ", 12},
      {"+7", 7},
      {"4294967295", 4294967295u},
      {"0", 0},
      {"\u00A012\u3000", 12},
      {"-1", 0},
      {"1.5", 0},
      {"4294967296", 0},
      {"", 0},
      {"+", 0},
      {"++1", 0},
      {"12a", 0},
      {"0x10", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_gpu_layers(text), want) << text;

  EnvMap vars;
  // An unset PELUNDRA_GPU_LAYERS gives 0, and so does a value that is not UTF-8.
  EXPECT_EQ(requested_gpu_layers(vars.env()), 0u);
  vars["PELUNDRA_GPU_LAYERS"] = " 35";
  EXPECT_EQ(requested_gpu_layers(vars.env()), 35u);
  vars["PELUNDRA_GPU_LAYERS"] = "\xff";  // not UTF-8: unset
  EXPECT_EQ(requested_gpu_layers(vars.env()), 0u);
}

// Without HOME, or with a HOME that is not UTF-8, the folders are built under the current folder
// ".".
TEST(Locations, HomeFallsBackToCurrentFolder) {
  EnvMap vars;
  EXPECT_EQ(engine_dir(vars.env()), fs::path(".") / ".pelundra" / "engine");
  vars["HOME"] = "/h\xff";
  EXPECT_EQ(legacy_engine_dir(vars.env()), fs::path(".") / ".vesko" / "translate");
  vars["HOME"] = "/home/u";
  EXPECT_EQ(engine_dir(vars.env()), fs::path("/home/u/.pelundra/engine"));
}

// Expected sizes of 1000 and 500 bytes let small sparse files stand in for the model and the
// checker.
struct FinderWorld {
  TempDir dir;
  EnvMap vars;
  fs::path engine, legacy;
  FinderWorld() {
    vars["HOME"] = dir.path().string();
    engine = dir.path() / ".pelundra" / "engine";
    legacy = dir.path() / ".vesko" / "translate";
    fs::create_directories(engine);
    fs::create_directories(legacy);
  }
  EngineEnv env() const {
    EngineEnv e = vars.env();
    e.model_bytes = 1000;
    e.judge_bytes = 500;
    return e;
  }
};

// A folder file counts only at exactly the expected size (999 and 1001 are skipped), and the
// engine folder beats the legacy folder once its file is exact.
TEST(Finders, ModelNeedsExactSizeInFoldersButNotFromTheEnvironment) {
  FinderWorld w;
  make_sized(w.engine / "madlad-q3km.gguf", 999);
  EXPECT_FALSE(find_model(w.env()));
  make_sized(w.legacy / "madlad-q3km.gguf", 1000);
  EXPECT_EQ(find_model(w.env()), w.legacy / "madlad-q3km.gguf");
  make_sized(w.engine / "madlad-q3km.gguf", 1001);
  EXPECT_EQ(find_model(w.env()), w.legacy / "madlad-q3km.gguf");
  make_sized(w.engine / "madlad-q3km.gguf", 1000);
  EXPECT_EQ(find_model(w.env()), w.engine / "madlad-q3km.gguf");

  // An existing override of any size wins; a missing one falls back to the folders.
  write_file(w.dir.path() / "empty", "");
  w.vars["PELUNDRA_ENGINE_MODEL"] = (w.dir.path() / "empty").string();
  EXPECT_EQ(find_model(w.env()), w.dir.path() / "empty");
  w.vars["PELUNDRA_ENGINE_MODEL"] = (w.dir.path() / "missing").string();
  EXPECT_EQ(find_model(w.env()), w.engine / "madlad-q3km.gguf");

  EXPECT_FALSE(find_judge(w.env()));
  make_sized(w.engine / "minilm-q4.gguf", 500);
  EXPECT_EQ(find_judge(w.env()), w.engine / "minilm-q4.gguf");
}

// With the real expected sizes, a checker one byte short is not found.
TEST(Finders, ModelAtItsRealSizeIsFound) {
  FinderWorld w;
  EngineEnv env = w.vars.env();  // real sizes; sparse files cost no disk
  make_sized(w.engine / "madlad-q3km.gguf", MODEL_BYTES);
  make_sized(w.engine / "minilm-q4.gguf", JUDGE_BYTES - 1);
  EXPECT_EQ(find_model(env), w.engine / "madlad-q3km.gguf");
  EXPECT_FALSE(find_judge(env));
}

// Program names are tried before folders: pelundra-engine in the legacy folder beats
// vesko-translate in the engine folder.
TEST(Finders, ProgramNameOrderComesBeforeFolderOrder) {
  FinderWorld w;
  EXPECT_FALSE(find_engine_cli(w.env()));
  write_file(w.engine / "vesko-translate", "");
  EXPECT_EQ(find_engine_cli(w.env()), w.engine / "vesko-translate");
  write_file(w.legacy / "pelundra-engine", "");
  EXPECT_EQ(find_engine_cli(w.env()), w.legacy / "pelundra-engine");
  write_file(w.engine / "pelundra-engine", "");
  EXPECT_EQ(find_engine_cli(w.env()), w.engine / "pelundra-engine");
  // A broken link counts as absent.
  fs::remove(w.engine / "pelundra-engine");
  fs::create_symlink(w.dir.path() / "nowhere", w.engine / "pelundra-engine");
  EXPECT_EQ(find_engine_cli(w.env()), w.legacy / "pelundra-engine");
  w.vars["PELUNDRA_ENGINE_CLI"] = w.dir.path().string();  // any kind of entry counts
  EXPECT_EQ(find_engine_cli(w.env()), w.dir.path());
}

// The stamp is trimmed; a missing file, an empty or blank file, or text that is not UTF-8 all give
// no stamp.
TEST(Locations, BuildStampIsTrimmedText) {
  FinderWorld w;
  EXPECT_FALSE(read_engine_build(w.env()));
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2026-09-06", "2026-09-06"}, {" 2026-09-06\n", "2026-09-06"}, {"\n", std::nullopt},
      {"", std::nullopt},           {"\xff\xfe", std::nullopt},
  };
  for (const auto& [content, want] : cases) {
    write_file(w.engine / ".engine-build", content);
    EXPECT_EQ(read_engine_build(w.env()), want) << content;
  }
}

// A missing folder reports 0 bytes and no files.
TEST(DiskUsage, RegularFilesLargestFirstInListingOrder) {
  TempDir dir;
  EXPECT_EQ(disk_usage_of(dir.path() / "missing").bytes, 0u);
  EXPECT_TRUE(disk_usage_of(dir.path() / "missing").files.empty());

  write_file(dir.path() / "a", std::string(10, 'a'));
  write_file(dir.path() / "b", std::string(10, 'b'));
  write_file(dir.path() / "big", std::string(30, 'c'));
  write_file(dir.path() / "sub" / "inner", std::string(99, 'd'));
  fs::create_symlink(dir.path() / "big", dir.path() / "link");

  // The listing order of the two equal files is whatever the folder gives.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const auto n = e.path().filename().string();
    if (n == "a" || n == "b") listed.push_back(n);
  }
  // Only top-level regular files count, so the link and the subfolder are left out and the total
  // is 10 + 10 + 30 = 50; files are sorted largest first, and equal sizes keep the folder's
  // listing order.
  const DiskUsage u = disk_usage_of(dir.path());
  ASSERT_EQ(u.files.size(), 3u);
  EXPECT_EQ(u.files[0].name, "big");
  EXPECT_EQ(u.files[1].name, listed[0]);
  EXPECT_EQ(u.files[2].name, listed[1]);
  EXPECT_EQ(u.bytes, 50u);
  EXPECT_EQ(dump_json(to_json(u)).substr(0, 35), R"({"bytes":50,"files":[{"name":"big",)");
}

// The count is online processors minus 2, kept between 1 and 8, and a count of 0 or less gives 2;
// for example 10 gives 8, 4 gives 2 and 3 gives 1.
TEST(Threads, OnlineProcessorsMinusTwoBetweenOneAndEight) {
  const std::pair<long, unsigned> cases[] = {{-1, 2}, {0, 2},  {1, 1},  {2, 1}, {3, 1},
                                             {4, 2},  {10, 8}, {12, 8}, {16, 8}};
  for (const auto& [cpus, want] : cases) EXPECT_EQ(threads_for_cpus(cpus), want) << cpus;
}

// The file counter is reset so the names are predictable; both files of one pair share a counter
// value and the next pair gets the next one.
TEST(TempPair, NamesCarryPidAndCounterAndLiveInThePrivateTemporaryFolder) {
  EnvMap vars;
  vars["TMPDIR"] = "/t";
  temp_file_counter() = 0;
  const std::string pid = std::to_string(::getpid());
  const TempPair a = temp_pair(vars.env());
  const TempPair b = temp_pair(vars.env());
  EXPECT_EQ(a.input, fs::path("/t/pelundra-" + pid + "-0-in.txt"));
  EXPECT_EQ(a.output, fs::path("/t/pelundra-" + pid + "-0-out.txt"));
  EXPECT_EQ(b.input, fs::path("/t/pelundra-" + pid + "-1-in.txt"));
  // Without TMPDIR the per-user runtime folder, private to the user, comes before the shared /tmp.
  vars.vars->erase("TMPDIR");
  TempDir runtime;
  vars["XDG_RUNTIME_DIR"] = runtime.path().string();
  EXPECT_EQ(temp_pair(vars.env()).input.parent_path(), runtime.path());
  vars.vars->erase("XDG_RUNTIME_DIR");
  EXPECT_EQ(temp_pair(vars.env()).input.parent_path(), fs::path("/tmp"));
}

// Writing the input first removes any output left at the pair's output path, then creates the
// input with mode 0600.
TEST(TempPair, InputIsPrivateAndNeverFollowsALink) {
  TempDir dir;
  const TempPair p{dir.path() / "in", dir.path() / "out"};
  write_file(p.output, "stale answer of an earlier process");
  ASSERT_TRUE(write_request_input(p, "hello").ok());
  EXPECT_EQ(testing::read_file(p.input), "hello");
  EXPECT_FALSE(fs::exists(p.output));
  struct stat st {};
  ASSERT_EQ(::stat(p.input.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::remove(p.input);
  write_file(dir.path() / "victim", "keep");
  // With a link at the input path the write fails and the link's target keeps its content.
  fs::create_symlink(dir.path() / "victim", p.input);
  EXPECT_FALSE(write_request_input(p, "overwrite").ok());
  EXPECT_EQ(testing::read_file(dir.path() / "victim"), "keep");
}

// Each value is 4 bytes in little-endian order; the first bytes are set to what the test expects
// as 1.0, the second to the host's own 0.1f, and zeroed bytes give 0.0.
TEST(Embedding, LittleEndianFloatsAndJsonForm) {
  std::string bytes(EMBEDDING_BYTES, '\0');
  const unsigned char one[] = {0x00, 0x00, 0x80, 0x3F};
  std::memcpy(bytes.data(), one, 4);
  const float tenth = 0.1f;
  std::memcpy(bytes.data() + 4, &tenth, 4);
  const auto v = embedding_from_bytes(bytes);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 0.1f);
  EXPECT_EQ(v[383], 0.0f);

  // In JSON, NaN and infinity become null, and every embedding is written as 384 numbers.
  Embedding e{};
  e[0] = 0.1f;
  e[1] = std::numeric_limits<float>::quiet_NaN();
  e[2] = std::numeric_limits<float>::infinity();
  e[3] = -2.5f;
  const std::string text = dump_json(embeddings_to_json({e}));
  EXPECT_EQ(text.substr(0, 23), "[[0.1,null,null,-2.5,0.");
  EXPECT_EQ(embeddings_to_json({e})[0].size(), 384u);
}

// A code with a tab, newline or space, a non-ASCII letter, empty text or 33 characters is
// rejected, so it cannot add fields or lines to a request.
TEST(LanguageCodes, OnlyPlainCodesGoIntoARequestLine) {
  for (const char* good : {"eng_Latn", "zho_Hans", "a", "x-y_1"}) {
    EXPECT_TRUE(valid_language_code(good)) << good;
  }
  for (const std::string& bad :
       {std::string(""), std::string("eng\tLatn"), std::string("deu_Latn\n/tmp/x\tEMBED"),
        std::string(33, 'a'), std::string("eng Latn"), std::string("é")}) {
    EXPECT_FALSE(valid_language_code(bad)) << bad;
  }
}

}  // namespace
}  // namespace pel::engine
