#!/usr/bin/python3
"""Tiny T5 and BERT models in GGUF form, and what they must compute, worked out independently.

Writes random-weight models with a small vocabulary but the real tensor names and metadata keys
of the two architectures, then runs each model here in numpy (float64) over the same weights:
the T5 encoder output, greedy decoding and the BERT mean-pooled, unit-length embedding. The
engine program's tests compare its results with reference.json.

Two numerical habits of the engine are reproduced rather than approximated away, because a
random model's greedy decoding would otherwise flip on near-ties: GELU is looked up in a
half-precision table (the input rounded to float16, the result stored as float16), and there is
no attention scaling in T5 (its weights absorb it).

usage: tiny_models.py OUTDIR [--bench]   (--bench adds the mid-size models of the benchmark)
"""

import json
import math
import struct
import sys
from pathlib import Path

import numpy as np

# GGUF value and tensor types.
U32, I32, F32_V, BOOL, STRING, ARRAY = 4, 5, 6, 7, 8, 9
T_F32 = 0
# Token types of the vocabulary.
NORMAL, UNKNOWN, CONTROL, USER_DEFINED = 1, 2, 3, 4
ALIGN = 32


def gguf_bytes(kv, tensors):
    """kv: list of (key, type, value[, element type]); tensors: list of (name, float32 array)."""

    def s(text):
        b = text.encode("utf-8")
        return struct.pack("<Q", len(b)) + b

    def value(t, v, et=None):
        if t == U32:
            return struct.pack("<I", v)
        if t == I32:
            return struct.pack("<i", v)
        if t == F32_V:
            return struct.pack("<f", v)
        if t == BOOL:
            return struct.pack("<?", v)
        if t == STRING:
            return s(v)
        if t == ARRAY:
            return struct.pack("<IQ", et, len(v)) + b"".join(value(et, x) for x in v)
        raise ValueError(t)

    out = bytearray(b"GGUF" + struct.pack("<IQQ", 3, len(tensors), len(kv)))
    for item in kv:
        key, t, v = item[:3]
        out += s(key) + struct.pack("<I", t) + value(t, v, item[3] if len(item) > 3 else None)
    offset = 0
    blobs = []
    for name, arr in tensors:
        arr = np.ascontiguousarray(arr, dtype="<f4")
        dims = list(reversed(arr.shape))  # ggml order: the fastest-varying dimension first
        out += s(name) + struct.pack("<I", len(dims)) + struct.pack(f"<{len(dims)}Q", *dims)
        out += struct.pack("<IQ", T_F32, offset)
        data = arr.tobytes()
        blobs.append(data)
        offset += (len(data) + ALIGN - 1) // ALIGN * ALIGN
    out += b"\0" * (-len(out) % ALIGN)
    for data in blobs:
        out += data + b"\0" * (-len(data) % ALIGN)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# The arithmetic both models share.


def gelu_table(x):
    """GELU (tanh form) as the engine's CPU backend computes it, through a float16 table."""
    h = x.astype(np.float16).astype(np.float32)
    g = (0.5 * h * (1.0 + np.tanh(np.float32(math.sqrt(2 / math.pi)) * h * (1.0 + np.float32(0.044715) * h * h))))
    g = g.astype(np.float16).astype(np.float64)
    return np.where(x <= -10, 0.0, np.where(x >= 10, x, g))


def rms_norm(x, w, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * w


def layer_norm(x, w, b, eps):
    mu = x.mean(axis=-1, keepdims=True)
    var = ((x - mu) ** 2).mean(axis=-1, keepdims=True)
    return (x - mu) / np.sqrt(var + eps) * w + b


def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


def attention(q, k, v, n_head, bias=None, causal=False, scale=1.0):
    """q: (tq, h*d), k and v: (tk, h*d); bias: (h, tq, tk) or None."""
    tq, tk = q.shape[0], k.shape[0]
    d = q.shape[1] // n_head
    qh = q.reshape(tq, n_head, d).transpose(1, 0, 2)
    kh = k.reshape(tk, n_head, d).transpose(1, 0, 2)
    vh = v.reshape(tk, n_head, -1).transpose(1, 0, 2)
    scores = qh @ kh.transpose(0, 2, 1) * scale
    if bias is not None:
        scores = scores + bias
    if causal:
        scores = scores + np.triu(np.full((tq, tk), -np.inf), 1)
    out = softmax(scores) @ vh
    return out.transpose(1, 0, 2).reshape(tq, -1)


# ---------------------------------------------------------------------------------------------
# T5


def bucket(rel, bidirectional, n_buckets, max_distance=128):
    """T5's relative-position bucket of key position minus query position."""
    ret = 0
    if bidirectional:
        n_buckets //= 2
        ret += (rel > 0) * n_buckets
        rel = abs(rel)
    else:
        rel = -min(rel, 0)
    max_exact = n_buckets // 2
    if rel < max_exact:
        return ret + rel
    large = max_exact + int(math.log(rel / max_exact) / math.log(max_distance / max_exact) * (n_buckets - max_exact))
    return ret + min(large, n_buckets - 1)


def position_bias(table, tq, tk, bidirectional):
    n_buckets = table.shape[0]
    idx = np.array([[bucket(j - i, bidirectional, n_buckets) for j in range(tk)] for i in range(tq)])
    return table[idx].transpose(2, 0, 1)  # (heads, tq, tk)


class T5:
    def __init__(self, rng, vocab, d_model, d_ff, n_head, d_kv, n_enc, n_dec, buckets, context, gated=True):
        self.vocab, self.d, self.ff, self.h, self.dkv = vocab, d_model, d_ff, n_head, d_kv
        self.n_enc, self.n_dec, self.buckets, self.context, self.gated = n_enc, n_dec, buckets, context, gated
        self.eps = 1e-6
        n_vocab = len(vocab)
        inner = n_head * d_kv
        w = {}

        def lin(name, n_out, n_in, scale=1.0):
            w[name] = rng.normal(0, scale / math.sqrt(n_in), (n_out, n_in))

        def norm(name, n):
            w[name] = 1.0 + 0.1 * rng.normal(size=n)

        w["token_embd.weight"] = rng.normal(0, 1.0, (n_vocab, d_model))
        for stack, n_layers in (("enc", n_enc), ("dec", n_dec)):
            w[f"{stack}.blk.0.attn_rel_b.weight"] = rng.normal(0, 0.5, (buckets, n_head))
            for i in range(n_layers):
                p = f"{stack}.blk.{i}"
                norm(f"{p}.attn_norm.weight", d_model)
                for m in ("q", "k", "v"):
                    lin(f"{p}.attn_{m}.weight", inner, d_model)
                lin(f"{p}.attn_o.weight", d_model, inner)
                if stack == "dec":
                    norm(f"{p}.cross_attn_norm.weight", d_model)
                    for m in ("q", "k", "v"):
                        lin(f"{p}.cross_attn_{m}.weight", inner, d_model)
                    lin(f"{p}.cross_attn_o.weight", d_model, inner)
                norm(f"{p}.ffn_norm.weight", d_model)
                if gated:
                    lin(f"{p}.ffn_gate.weight", d_ff, d_model)
                lin(f"{p}.ffn_up.weight", d_ff, d_model)
                lin(f"{p}.ffn_down.weight", d_model, d_ff)
            norm(f"{stack}.output_norm.weight", d_model)
        lin("output.weight", n_vocab, d_model, scale=3.0)
        # Padding, unknown and tag tokens get no weight: a logit of 0 never wins against the
        # other random logits, so outputs read as words and letters.
        for i, (_, kind) in enumerate(vocab):
            if i != 1 and kind != NORMAL:
                w["output.weight"][i] = 0
        self.w = w

    def gguf(self, drop=(), tag_type=USER_DEFINED):
        """tag_type: the token type the language tags are written with. llama.cpp's T5 converter
        marks only the entries of added_tokens.json as user-defined and writes every other piece of
        the SentencePiece model, tags included, as a normal one."""
        types = [tag_type if is_tag(p) else t for p, t in self.vocab]
        kv = [
            ("general.architecture", STRING, "t5"),
            ("general.name", STRING, "tiny random t5"),
            ("t5.context_length", U32, self.context),
            ("t5.embedding_length", U32, self.d),
            ("t5.feed_forward_length", U32, self.ff),
            ("t5.block_count", U32, self.n_enc),
            ("t5.decoder_block_count", U32, self.n_dec),
            ("t5.attention.head_count", U32, self.h),
            ("t5.attention.key_length", U32, self.dkv),
            ("t5.attention.value_length", U32, self.dkv),
            ("t5.attention.layer_norm_rms_epsilon", F32_V, self.eps),
            ("t5.attention.relative_buckets_count", U32, self.buckets),
            ("t5.decoder_start_token_id", U32, 0),
            ("tokenizer.ggml.model", STRING, "t5"),
            ("tokenizer.ggml.tokens", ARRAY, [p for p, _ in self.vocab], STRING),
            ("tokenizer.ggml.scores", ARRAY, [score(p, t) for p, t in self.vocab], F32_V),
            ("tokenizer.ggml.token_type", ARRAY, types, I32),
            ("tokenizer.ggml.eos_token_id", U32, 1),
            ("tokenizer.ggml.unknown_token_id", U32, 2),
            ("tokenizer.ggml.padding_token_id", U32, 0),
            ("tokenizer.ggml.add_space_prefix", BOOL, True),
            ("tokenizer.ggml.remove_extra_whitespaces", BOOL, True),
            ("tokenizer.ggml.add_eos_token", BOOL, True),
        ]
        return gguf_bytes(kv, [(n, a) for n, a in self.w.items() if n not in drop])

    def ffn(self, p, x):
        w = self.w
        h = rms_norm(x, w[f"{p}.ffn_norm.weight"], self.eps)
        if self.gated:
            a = gelu_table(h @ w[f"{p}.ffn_gate.weight"].T) * (h @ w[f"{p}.ffn_up.weight"].T)
        else:
            a = np.maximum(h @ w[f"{p}.ffn_up.weight"].T, 0)
        return x + a @ w[f"{p}.ffn_down.weight"].T

    def encode(self, tokens):
        w = self.w
        x = w["token_embd.weight"][tokens]
        bias = position_bias(w["enc.blk.0.attn_rel_b.weight"], len(tokens), len(tokens), True)
        for i in range(self.n_enc):
            p = f"enc.blk.{i}"
            h = rms_norm(x, w[f"{p}.attn_norm.weight"], self.eps)
            q, k, v = (h @ w[f"{p}.attn_{m}.weight"].T for m in "qkv")
            x = x + attention(q, k, v, self.h, bias) @ w[f"{p}.attn_o.weight"].T
            x = self.ffn(p, x)
        return rms_norm(x, w["enc.output_norm.weight"], self.eps)

    def logits(self, enc, dec_tokens):
        w = self.w
        x = w["token_embd.weight"][dec_tokens]
        n = len(dec_tokens)
        bias = position_bias(w["dec.blk.0.attn_rel_b.weight"], n, n, False)
        for i in range(self.n_dec):
            p = f"dec.blk.{i}"
            h = rms_norm(x, w[f"{p}.attn_norm.weight"], self.eps)
            q, k, v = (h @ w[f"{p}.attn_{m}.weight"].T for m in "qkv")
            x = x + attention(q, k, v, self.h, bias, causal=True) @ w[f"{p}.attn_o.weight"].T
            h = rms_norm(x, w[f"{p}.cross_attn_norm.weight"], self.eps)
            q = h @ w[f"{p}.cross_attn_q.weight"].T
            k = enc @ w[f"{p}.cross_attn_k.weight"].T
            v = enc @ w[f"{p}.cross_attn_v.weight"].T
            x = x + attention(q, k, v, self.h) @ w[f"{p}.cross_attn_o.weight"].T
            x = self.ffn(p, x)
        x = rms_norm(x, w["dec.output_norm.weight"], self.eps)
        return x[-1] @ w["output.weight"].T

    def greedy(self, tokens, bound):
        """Greedy decoding from the start token; returns (tokens without EOS, smallest margin)."""
        enc = self.encode(tokens)
        dec = [0]
        margin = math.inf
        while len(dec) - 1 < bound:
            z = self.logits(enc, dec)
            top = np.sort(z)[-2:]
            margin = min(margin, top[1] - top[0])
            nxt = int(np.argmax(z))
            if nxt == 1:
                break
            dec.append(nxt)
        return dec[1:], margin


def score(piece, kind):
    if kind != NORMAL:
        return 0.0
    # Whole words beat their letters, so the tokenizer's best split is one piece per word.
    return -1.0 if len(piece) > 2 else -8.0


WORDS = ["hello", "world", "the", "cat", "sat", "on", "mat", "good", "morning", "friend",
         "hallo", "welt", "katze", "gut", "morgen", "bonjour", "monde", "chat", "le", "la"]
LETTERS = list("abcdefghijklmnopqrstuvwxyz")


def is_tag(piece):
    return piece.startswith("<2") and piece.endswith(">")


def t5_vocab(extra_words=()):
    v = [("<pad>", CONTROL), ("</s>", CONTROL), ("<unk>", UNKNOWN)]
    v += [(t, USER_DEFINED) for t in ("<2de>", "<2fr>", "<2en>")]
    v += [("\u2581" + w, NORMAL) for w in WORDS + list(extra_words)]
    v += [("\u2581", NORMAL), (".", NORMAL), (",", NORMAL)]
    v += [(c, NORMAL) for c in LETTERS]
    return v


def t5_tokens(vocab, tag, text):
    """The tokens the engine should make of "<tag> text": tag, one piece per word, </s>."""
    ids = {p: i for i, (p, _) in enumerate(vocab)}
    out = [ids[tag]]
    for word in text.split():
        if word.endswith("."):
            out += [ids["\u2581" + word[:-1]], ids["."]]
        else:
            out.append(ids["\u2581" + word])
    return out + [1]


def output_bound(n_input):
    return 3 * n_input + 10


def t5_text(vocab, tokens):
    return "".join(vocab[t][0] for t in tokens).replace("\u2581", " ").strip()


# ---------------------------------------------------------------------------------------------
# BERT


class Bert:
    def __init__(self, rng, vocab, d, ff, n_head, n_layer, context):
        self.vocab, self.d, self.ff, self.h, self.n_layer, self.context = vocab, d, ff, n_head, n_layer, context
        self.eps = 1e-12
        w = {}
        n_vocab = len(vocab)

        def lin(name, n_out, n_in):
            w[name + ".weight"] = rng.normal(0, 1 / math.sqrt(n_in), (n_out, n_in))
            w[name + ".bias"] = rng.normal(0, 0.1, n_out)

        def norm(name, n):
            w[name + ".weight"] = 1.0 + 0.1 * rng.normal(size=n)
            w[name + ".bias"] = 0.1 * rng.normal(size=n)

        w["token_embd.weight"] = rng.normal(0, 1.0, (n_vocab, d))
        w["token_types.weight"] = rng.normal(0, 0.5, (2, d))
        w["position_embd.weight"] = rng.normal(0, 0.5, (context, d))
        norm("token_embd_norm", d)
        for i in range(n_layer):
            p = f"blk.{i}"
            for m in ("attn_q", "attn_k", "attn_v", "attn_output"):
                lin(f"{p}.{m}", d, d)
            norm(f"{p}.attn_output_norm", d)
            lin(f"{p}.ffn_up", ff, d)
            lin(f"{p}.ffn_down", d, ff)
            norm(f"{p}.layer_output_norm", d)
        self.w = w

    def gguf(self, special_ids=True):
        ids = {p: i for i, (p, _) in enumerate(self.vocab)}
        kv = [
            ("general.architecture", STRING, "bert"),
            ("general.name", STRING, "tiny random bert"),
            ("bert.context_length", U32, self.context),
            ("bert.embedding_length", U32, self.d),
            ("bert.feed_forward_length", U32, self.ff),
            ("bert.block_count", U32, self.n_layer),
            ("bert.attention.head_count", U32, self.h),
            ("bert.attention.layer_norm_epsilon", F32_V, self.eps),
            ("bert.attention.causal", BOOL, False),
            ("bert.pooling_type", U32, 1),
            ("tokenizer.ggml.model", STRING, "bert"),
            ("tokenizer.ggml.tokens", ARRAY, [p for p, _ in self.vocab], STRING),
            ("tokenizer.ggml.token_type", ARRAY, [t for _, t in self.vocab], I32),
            ("tokenizer.ggml.token_type_count", U32, 2),
            ("tokenizer.ggml.unknown_token_id", U32, ids["[UNK]"]),
            ("tokenizer.ggml.padding_token_id", U32, ids["[PAD]"]),
        ]
        if special_ids:
            kv += [
                ("tokenizer.ggml.bos_token_id", U32, ids["[CLS]"]),
                ("tokenizer.ggml.seperator_token_id", U32, ids["[SEP]"]),
                ("tokenizer.ggml.cls_token_id", U32, ids["[CLS]"]),
                ("tokenizer.ggml.mask_token_id", U32, ids["[MASK]"]),
            ]
        return gguf_bytes(kv, list(self.w.items()))

    def embed(self, tokens):
        w = self.w
        x = w["token_embd.weight"][tokens] + w["token_types.weight"][0] + w["position_embd.weight"][: len(tokens)]
        x = layer_norm(x, w["token_embd_norm.weight"], w["token_embd_norm.bias"], self.eps)
        for i in range(self.n_layer):
            p = f"blk.{i}"

            def lin(m, v):
                return v @ w[f"{p}.{m}.weight"].T + w[f"{p}.{m}.bias"]

            a = attention(lin("attn_q", x), lin("attn_k", x), lin("attn_v", x), self.h,
                          scale=1 / math.sqrt(self.d // self.h))
            x = layer_norm(lin("attn_output", a) + x, w[f"{p}.attn_output_norm.weight"],
                           w[f"{p}.attn_output_norm.bias"], self.eps)
            f = lin("ffn_down", gelu_table(lin("ffn_up", x)))
            x = layer_norm(f + x, w[f"{p}.layer_output_norm.weight"], w[f"{p}.layer_output_norm.bias"], self.eps)
        pooled = x.mean(axis=0)
        return pooled, pooled / np.linalg.norm(pooled)


BERT_WORDS = ["the", "cat", "sat", "on", "mat", "a", "dog", "ran", "hello", "world", "play"]


def bert_vocab(extra_words=()):
    v = [("[PAD]", CONTROL), ("[UNK]", UNKNOWN), ("[CLS]", CONTROL), ("[SEP]", CONTROL), ("[MASK]", CONTROL)]
    v += [("\u2581" + w, NORMAL) for w in BERT_WORDS + list(extra_words)]
    v += [("ing", NORMAL), ("s", NORMAL), ("\u2581.", NORMAL), ("\u2581,", NORMAL)]
    return v


def bert_tokens(vocab, text):
    """[CLS], the words (lower case; a word may end in "ing" or "s" pieces, punctuation apart), [SEP]."""
    ids = {p: i for i, (p, _) in enumerate(vocab)}
    out = [ids["[CLS]"]]
    for word in text.lower().replace(".", " .").replace(",", " ,").split():
        if "\u2581" + word in ids:
            out.append(ids["\u2581" + word])
            continue
        for suffix in ("ing", "s"):
            if word.endswith(suffix) and "\u2581" + word[: -len(suffix)] in ids:
                out += [ids["\u2581" + word[: -len(suffix)]], ids[suffix]]
                break
        else:
            out.append(ids["[UNK]"])
    return out + [ids["[SEP]"]]


# ---------------------------------------------------------------------------------------------

T5_CASES = [
    ("<2de>", "hello world"),
    ("<2fr>", "the cat sat on the mat."),
    ("<2de>", "good morning friend"),
    ("<2en>", "hallo welt"),
]
BERT_CASES = ["the cat sat on the mat.", "The cat sat on a mat", "a dog ran", "hello playing cats", ""]


def tiny_t5():
    """A tiny T5 whose greedy decoding has clear winners at every step, with at least one case
    that ends by itself and one that runs to the length bound."""
    vocab = t5_vocab()
    for seed in range(1000):
        model = T5(np.random.default_rng(seed), vocab, d_model=64, d_ff=128, n_head=4, d_kv=16,
                   n_enc=2, n_dec=2, buckets=32, context=16)
        cases, ok = [], True
        for tag, text in T5_CASES:
            tokens = t5_tokens(vocab, tag, text)
            bound = output_bound(len(tokens))
            out, margin = model.greedy(tokens, bound)
            if margin < 2e-3:
                ok = False
                break
            cases.append({"tag": tag, "text": text, "tokens": tokens,
                          "encoder": model.encode(tokens).ravel().tolist(),
                          "decoded": out, "output": t5_text(vocab, out), "bounded": len(out) == bound})
        if ok and any(c["bounded"] for c in cases) and not all(c["bounded"] for c in cases):
            return model, seed, cases
    raise SystemExit("no seed gave clear greedy decisions")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)

    t5, seed, t5_cases = tiny_t5()
    (out / "t5.gguf").write_bytes(t5.gguf())
    # The same weights with the tags as normal pieces, as most real conversions have them.
    (out / "t5-normal-tags.gguf").write_bytes(t5.gguf(tag_type=NORMAL))
    # Loads, then crashes on the first pass without the layer-0 position bias.
    (out / "t5-no-bias.gguf").write_bytes(t5.gguf(drop={"enc.blk.0.attn_rel_b.weight"}))

    vocab = bert_vocab()
    bert = Bert(np.random.default_rng(7), vocab, d=384, ff=128, n_head=4, n_layer=2, context=16)
    (out / "bert.gguf").write_bytes(bert.gguf())
    # Under 104 tokens and without [CLS] / [SEP] ids, tokenizing aborts the process.
    (out / "bert-no-specials.gguf").write_bytes(bert.gguf(special_ids=False))
    bert_cases = []
    for text in BERT_CASES:
        tokens = bert_tokens(vocab, text)
        pooled, unit = bert.embed(tokens)
        bert_cases.append({"text": text, "tokens": tokens, "pooled": pooled.tolist(), "embedding": unit.tolist()})

    # A file that starts like a model and then stops.
    (out / "truncated.gguf").write_bytes(t5.gguf()[:3000])

    reference = {"t5": {"seed": seed, "context": t5.context, "cases": t5_cases},
                 "bert": {"context": bert.context, "cases": bert_cases}}
    (out / "reference.json").write_text(json.dumps(reference))

    if "--bench" in sys.argv[2:]:
        words = [f"w{i}" for i in range(4000)]
        mid = T5(np.random.default_rng(1), t5_vocab(words), d_model=512, d_ff=1024, n_head=8, d_kv=64,
                 n_enc=6, n_dec=6, buckets=32, context=512)
        (out / "t5-mid.gguf").write_bytes(mid.gguf())
        mini = Bert(np.random.default_rng(2), bert_vocab(words), d=384, ff=1536, n_head=12, n_layer=6, context=512)
        (out / "bert-mid.gguf").write_bytes(mini.gguf())


if __name__ == "__main__":
    main()
