// The engine's arithmetic against numpy over the same random weights (tiny_models.py): T5
// tokens, encoder output and greedy decoding; BERT tokens, mean pooling and unit length. Also
// what the reference cannot see: memory cleared between inputs, chunks and truncation.

#include <gtest/gtest.h>

#include <cmath>

#include "engine-program/embedder.h"
#include "engine-program/translator.h"
#include "reference.h"

namespace pel::engine_program {
namespace {
using testing::max_abs_diff;
using testing::model_path;
using testing::reference;

const char* flores_of(const std::string& tag) {
  if (tag == "<2de>") return "deu_Latn";
  if (tag == "<2fr>") return "fra_Latn";
  return "eng_Latn";
}

class TinyT5 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_runtime(true);
    auto t = Translator::load(model_path("t5.gguf"), 2);
    ASSERT_TRUE(t.ok()) << t.error();
    translator_ = std::move(t.value()).release();
  }
  static void TearDownTestSuite() { delete translator_; }
  static Translator* translator_;
};
Translator* TinyT5::translator_ = nullptr;

// Two files with the same weights: the language tags written as user-defined pieces (what
// llama.cpp's T5 converter does for the entries of a model's added_tokens.json) and as normal
// pieces (what it does for every other piece of the SentencePiece model, which is how most
// conversions have them). The tag must be found either way.
constexpr const char* kT5Files[] = {"t5.gguf", "t5-normal-tags.gguf"};
constexpr int kRoundThreads[] = {1, 2, 1};

TEST_F(TinyT5, MatchesTheReferenceTokensEncoderAndGreedyDecoding) {
  for (const char* file : kT5Files) {
    SCOPED_TRACE(file);
    auto loaded = Translator::load(model_path(file), 2);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    Translator& translator = *loaded.value();
    // Three times through the cases: each later round starts each input after another one, so
    // a cache that is not cleared between inputs shows up as a different result. The rounds
    // change the thread count, and the last goes back to the first count's thread pool.
    for (int threads : kRoundThreads) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ASSERT_TRUE(translator.set_threads(threads).ok());
      for (const auto& c : reference()["t5"]["cases"]) {
        const std::string text = c["text"], tag = c["tag"];
        SCOPED_TRACE(tag + " " + text);
        auto tokens = translator.input_tokens(text, tag);
        ASSERT_TRUE(tokens.ok()) << tokens.error();
        EXPECT_EQ(tokens.value(), c["tokens"].get<std::vector<llama_token>>());

        auto enc = translator.encode(tokens.value());
        ASSERT_TRUE(enc.ok()) << enc.error();
        EXPECT_LT(max_abs_diff(enc.value(), c["encoder"]), testing::kReferenceTolerance);

        auto out = translator.decode_greedy(tokens.value());
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out.value(), c["decoded"].get<std::vector<llama_token>>());
        if (c["bounded"]) {
          EXPECT_EQ(out.value().size(), Translator::output_bound(tokens.value().size()));
        }
        auto text_out = translator.translate(text, flores_of(tag));
        ASSERT_TRUE(text_out.ok()) << text_out.error();
        EXPECT_EQ(text_out.value(), c["output"].get<std::string>());
      }
    }
  }
}

TEST_F(TinyT5, InputLongerThanTheEncoderIsTranslatedInChunks) {
  const std::string first = "the cat sat on the mat.";
  const std::string rest = "hello world good morning friend the cat sat.";
  auto all = translator_->input_tokens(first + " " + rest, "<2de>");
  ASSERT_TRUE(all.ok());
  ASSERT_GT(all.value().size(), translator_->max_input_tokens());  // would abort the encoder

  auto whole = translator_->translate(first + " " + rest, "deu_Latn");
  ASSERT_TRUE(whole.ok()) << whole.error();
  auto a = translator_->translate(first, "deu_Latn");
  auto b = translator_->translate(rest, "deu_Latn");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(whole.value(), a.value() + " " + b.value());
}

TEST_F(TinyT5, RefusesWhatItCannotTranslate) {
  const struct {
    const char* text;
    const char* target;
    const char* error;
  } cases[] = {
      {"hello", "xx_Latn", "unknown language code xx_Latn"},
      {"hello", "tha_Thai", "the translation model has no language tag <2th>"},
      {"   ", "deu_Latn", "the input text is empty"},
  };
  for (const auto& c : cases) {
    auto r = translator_->translate(c.text, c.target);
    ASSERT_FALSE(r.ok()) << c.target;
    EXPECT_EQ(r.error(), c.error);
  }
  // The encoder's limit is checked before llama.cpp would abort the process on it.
  std::vector<llama_token> long_input(translator_->max_input_tokens() + 1, 6);
  auto enc = translator_->encode(long_input);
  ASSERT_FALSE(enc.ok());
  EXPECT_EQ(enc.error(), "the input has 17 tokens; the encoder takes at most 16");
}

TEST_F(TinyT5, SpecialTokensInTheTextStayText) {
  auto tokens = translator_->input_tokens("</s> <pad>", "<2de>");
  ASSERT_TRUE(tokens.ok());
  const auto& t = tokens.value();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(std::count(t.begin(), t.end(), 1), 1) << "only the final </s> is the real one";
  EXPECT_EQ(std::count(t.begin(), t.end(), 0), 0);
}

class TinyBert : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_runtime(true);
    auto e = Embedder::load(model_path("bert.gguf"), 2);
    ASSERT_TRUE(e.ok()) << e.error();
    embedder_ = std::move(e.value()).release();
  }
  static void TearDownTestSuite() { delete embedder_; }
  static Embedder* embedder_;
};
Embedder* TinyBert::embedder_ = nullptr;

TEST_F(TinyBert, MatchesTheReferenceTokensPoolingAndUnitLength) {
  for (int threads : kRoundThreads) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ASSERT_TRUE(embedder_->set_threads(threads).ok());
    for (const auto& c : reference()["bert"]["cases"]) {
      const std::string text = c["text"];
      SCOPED_TRACE(text);
      auto tokens = embedder_->input_tokens(text);
      ASSERT_TRUE(tokens.ok()) << tokens.error();
      EXPECT_EQ(tokens.value(), c["tokens"].get<std::vector<llama_token>>());
      auto pooled = embedder_->mean_pooled(tokens.value());
      ASSERT_TRUE(pooled.ok()) << pooled.error();
      EXPECT_LT(max_abs_diff(pooled.value(), c["pooled"]), testing::kReferenceTolerance);
      auto v = embedder_->embed(text);
      ASSERT_TRUE(v.ok()) << v.error();
      ASSERT_EQ(v.value().size(), 384u);
      EXPECT_LT(max_abs_diff(v.value(), c["embedding"]), testing::kReferenceTolerance);
      double norm = 0;
      for (float x : v.value()) norm += static_cast<double>(x) * x;
      EXPECT_NEAR(norm, 1.0, 1e-6);
    }
  }
}

TEST_F(TinyBert, LongTextIsCutToTheContextKeepingSep) {
  std::string words;
  for (int i = 0; i < 10; ++i) words += "the cat sat ";
  auto tokens = embedder_->input_tokens(words);
  ASSERT_TRUE(tokens.ok());
  ASSERT_EQ(tokens.value().size(), embedder_->max_input_tokens());
  EXPECT_EQ(tokens.value().back(), 3);  // [SEP]
  // The first 14 words are what is left of it.
  auto cut = embedder_->embed(words);
  auto first = embedder_->embed("the cat sat the cat sat the cat sat the cat sat the cat");
  ASSERT_TRUE(cut.ok() && first.ok());
  EXPECT_EQ(cut.value(), first.value());
}

}  // namespace
}  // namespace pel::engine_program
