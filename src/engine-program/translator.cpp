/*
 * Loads a T5 encoder-decoder model and translates with it. Before the full load it checks the
 * file's architecture and tensors, and after the load it checks the decoder-start and
 * end-of-sequence tokens. The constructor scans the vocabulary once to map each language tag piece
 * to its token id, and input_tokens and translate look tags up in that map. translate tokenizes
 * the whole text and cuts it into chunks with chunk_ends. It wraps each chunk in the tag and
 * end-of-sequence token, encodes the chunk in one pass and decodes it greedily. The trimmed chunk
 * translations are then joined with single spaces.
 */
#include "engine-program/translator.h"

#include <algorithm>

#include "engine-program/chunking.h"
#include "engine-program/languages.h"
#include "engine-program/protocol.h"

namespace pel::engine_program {
namespace {

// Layer 0 of each stack holds the relative-position bias that every later layer reuses; a file
// without it loads, and the first pass then crashes.
constexpr const char* kRequiredTensors[] = {"enc.blk.0.attn_rel_b.weight",
                                            "dec.blk.0.attn_rel_b.weight"};

// Gives an empty string for a token the vocabulary has no text for, so callers can compare and
// concatenate pieces without a null check.
std::string piece(const llama_vocab* vocab, llama_token t) {
  const char* text = llama_vocab_get_text(vocab, t);
  return text ? text : "";
}

}  // namespace

Translator::Translator(ModelPtr model, ContextPtr ctx)
    : model_(std::move(model)), ctx_(std::move(ctx)), vocab_(llama_model_get_vocab(model_.get())) {
  // Language tags have the form <2xx>; of two pieces with the same text the first counts.
  const int32_t n = llama_vocab_n_tokens(vocab_);
  // Token ids are scanned in ascending order and emplace keeps an existing key, so a later piece
  // with the same text never replaces the first. The size test needs at least one character
  // between "<2" and ">", so "<2>" alone is not a tag.
  for (llama_token t = 0; t < n; ++t) {
    std::string p = piece(vocab_, t);
    if (p.size() > 3 && p.starts_with("<2") && p.ends_with('>')) tags_.emplace(std::move(p), t);
  }
}

// Architecture and tensor names are checked from read_gguf_info before load_model runs, so these
// failures are reported without loading the model.
Result<std::unique_ptr<Translator>> Translator::load(const std::string& path, int threads) {
  auto info = read_gguf_info(path);
  if (!info) return err(info.error());
  if (info.value().architecture != "t5") {
    return err("the translation model is not a T5 encoder-decoder model (architecture '" +
               info.value().architecture + "')");
  }
  for (const char* name : kRequiredTensors) {
    if (!info.value().tensors.count(name)) {
      return err(std::string("the translation model lacks the tensor ") + name);
    }
  }
  auto model = load_model(path);
  if (!model) return err(model.error());
  llama_model* m = model.value().get();
  if (!llama_model_has_encoder(m) || !llama_model_has_decoder(m)) {
    return err("the translation model is not an encoder-decoder model");
  }
  const llama_vocab* vocab = llama_model_get_vocab(m);
  // run_decoder falls back to BOS when the model names no decoder start token, so only a model
  // lacking both is refused. Without EOS, input_tokens could not close an input.
  if (llama_model_decoder_start_token(m) == LLAMA_TOKEN_NULL &&
      llama_vocab_bos(vocab) == LLAMA_TOKEN_NULL) {
    return err("the translation model names no decoder start token");
  }
  if (llama_vocab_eos(vocab) == LLAMA_TOKEN_NULL) {
    return err("the translation model names no end-of-sequence token");
  }

  llama_context_params p = context_params(m, threads_for_width(threads, llama_model_n_embd(m)));
  // Full-precision cache as well, for the same reason as the attention.
  p.type_k = GGML_TYPE_F32;
  p.type_v = GGML_TYPE_F32;
  auto ctx = new_context(m, p);
  if (!ctx) return err(ctx.error());
  return std::unique_ptr<Translator>(
      new Translator(std::move(model.value()), std::move(ctx.value())));
}

// The encoder takes the whole input in one batch, so the limit is the smaller of the micro-batch
// size and the context length. translate gives chunk_ends two fewer, leaving room for the tag and
// end-of-sequence token.
std::size_t Translator::max_input_tokens() const {
  return std::min(llama_n_ubatch(ctx_.get()), llama_n_ctx(ctx_.get()));
}

int Translator::n_embd() const { return llama_model_n_embd(model_.get()); }

// Exact, case-sensitive match against the pieces collected by the constructor. The result is
// nullopt when the vocabulary has no such piece.
std::optional<llama_token> Translator::tag_token(std::string_view tag) const {
  const auto it = tags_.find(std::string(tag));
  if (it == tags_.end()) return std::nullopt;
  return it->second;
}

Result<std::vector<llama_token>> Translator::input_tokens(std::string_view text,
                                                          std::string_view tag) const {
  // The tag goes in by its id rather than through the tokenizer, which splits it like any other
  // text unless the file marks it as a user-defined piece.
  const auto tag_id = tag_token(tag);
  if (!tag_id) return err("the translation model has no language tag " + std::string(tag));
  // EOS is appended only when the tokenizer did not already end with it, so the input never ends
  // in two. Example: tag "<2de>" and text tokens [a, b] give [<2de>, a, b, eos].
  auto t = tokenize(vocab_, text, true);
  if (!t) return t;
  std::vector<llama_token> tokens{*tag_id};
  tokens.insert(tokens.end(), t.value().begin(), t.value().end());
  const llama_token eos = llama_vocab_eos(vocab_);
  if (tokens.back() != eos) tokens.push_back(eos);
  return tokens;
}

// An empty input or one longer than max_input_tokens is rejected before the context is touched.
// The copy exists because llama_batch_get_one takes a non-const token pointer.
Status Translator::encode_only(const std::vector<llama_token>& input) {
  if (input.empty()) return err("nothing to encode");
  if (input.size() > max_input_tokens()) {
    return err("the input has " + std::to_string(input.size()) +
               " tokens; the encoder takes at most " + std::to_string(max_input_tokens()));
  }
  // A pass that starts from the previous request's cache gives a different (wrong) output.
  llama_memory_clear(llama_get_memory(ctx_.get()), true);
  std::vector<llama_token> copy = input;
  if (llama_encode(ctx_.get(),
                   llama_batch_get_one(copy.data(), static_cast<int32_t>(copy.size()))) != 0) {
    return err("the encoder failed");
  }
  return ok();
}

// The embeddings are read right after encode_only and before any decode can replace them. Their
// count is tokens times n_embd: 5 tokens at width 1024 give 5120 floats.
Result<std::vector<float>> Translator::encode(const std::vector<llama_token>& input) {
  if (auto s = encode_only(input); !s) return err(s.error());
  const float* out = llama_get_embeddings(ctx_.get());
  if (!out) return err("the encoder gave no output");
  return std::vector<float>(out, out + input.size() * static_cast<std::size_t>(n_embd()));
}

// Feeds one token per llama_decode call, so the context keeps the earlier steps and the encoder
// output from encode_only. The loop stops at an end-of-generation token, which is not kept, or at
// the bound. The bound also stays below the context size: an input of 20 tokens gives output_bound
// 70, capped at n_ctx - 1.
Result<std::vector<llama_token>> Translator::run_decoder(std::size_t n_input) {
  llama_token token = llama_model_decoder_start_token(model_.get());
  if (token == LLAMA_TOKEN_NULL) token = llama_vocab_bos(vocab_);
  const std::size_t bound =
      std::min<std::size_t>(output_bound(n_input), llama_n_ctx(ctx_.get()) - 1);
  const int32_t n_vocab = llama_vocab_n_tokens(vocab_);
  std::vector<llama_token> out;
  while (out.size() < bound) {
    if (llama_decode(ctx_.get(), llama_batch_get_one(&token, 1)) != 0) {
      return err("the decoder failed");
    }
    const float* logits = llama_get_logits_ith(ctx_.get(), -1);
    if (!logits) return err("the decoder gave no output");
    // Greedy choice of the index of the largest logit; on ties, max_element keeps the lowest id.
    token = static_cast<llama_token>(std::max_element(logits, logits + n_vocab) - logits);
    if (llama_vocab_is_eog(vocab_, token)) break;
    out.push_back(token);
  }
  return out;
}

Result<std::vector<llama_token>> Translator::decode_greedy(const std::vector<llama_token>& input) {
  if (auto s = encode_only(input); !s) return err(s.error());
  return run_decoder(input.size());
}

// The first call guesses 8 bytes per token plus 16. A negative result is the size needed, so the
// buffer is grown to that size and the call repeated. remove_special is true and unparse_special
// is false.
std::string Translator::detokenize(const std::vector<llama_token>& tokens) const {
  std::string text(tokens.size() * 8 + 16, '\0');
  const auto n_tokens = static_cast<int32_t>(tokens.size());
  int32_t n = llama_detokenize(vocab_, tokens.data(), n_tokens, text.data(),
                               static_cast<int32_t>(text.size()), true, false);
  if (n < 0) {
    text.resize(static_cast<std::size_t>(-n));
    n = llama_detokenize(vocab_, tokens.data(), n_tokens, text.data(), -n, true, false);
  }
  // If the second call also fails, n is still negative and the result is an empty string.
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

// Checks run in this order: an unknown language code, then whitespace-only text, then a tag the
// model lacks.
Result<std::string> Translator::translate(std::string_view text, std::string_view flores_target) {
  const auto tag = madlad_tag(flores_target);
  if (!tag) return err("unknown language code " + std::string(flores_target));
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) {
    return err("the input text is empty");
  }
  auto tokens = input_tokens(text, *tag);
  if (!tokens) return err(tokens.error());
  const auto& all = tokens.value();
  const llama_token tag_token = all.front();
  const llama_token eos = all.back();
  // The text's own tokens, between the tag and the end-of-sequence token.
  const std::vector<llama_token> body(all.begin() + 1, all.end() - 1);
  std::vector<std::string> pieces;
  pieces.reserve(body.size());
  for (llama_token t : body) pieces.push_back(piece(vocab_, t));

  std::string result;
  std::size_t start = 0;
  // chunk_ends gets max_input_tokens() - 2 as its limit. Each end is exclusive and becomes the
  // next chunk's start, so every body token lands in exactly one chunk.
  for (std::size_t end : chunk_ends(pieces, max_input_tokens() - 2)) {
    std::vector<llama_token> input{tag_token};
    input.insert(input.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                 body.begin() + static_cast<std::ptrdiff_t>(end));
    input.push_back(eos);
    start = end;
    auto out = decode_greedy(input);
    if (!out) return err(out.error());
    std::string part = detokenize(out.value());
    // Spaces are cut from both ends of each chunk's text, and a chunk that translates to nothing
    // is skipped. The rest are joined with one space, so "Hallo." and "Welt." give "Hallo. Welt.".
    const auto first = part.find_first_not_of(' ');
    part.erase(0, first == std::string::npos ? part.size() : first);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) continue;
    if (!result.empty()) result += ' ';
    result += part;
  }
  return result;
}

}  // namespace pel::engine_program
