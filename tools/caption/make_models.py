#!/usr/bin/env python3
"""Writes small GGUF models for the caption engine's tests and benchmark.

  make_models.py test OUTDIR   tiny.gguf, tiny-biased.gguf and tiny-mmproj.gguf
  make_models.py bench OUTDIR  bench.gguf, bench-unbiased.gguf and bench-mmproj.gguf

The language models use the llama architecture with a byte-fallback
vocabulary, so any text tokenizes into byte tokens. The projector is a small
mlp vision projector. Weights are random (fixed seeds, so the files are the
same on every run).

A biased model holds embedding dimension 0 at a large constant: no layer
writes to it, so after the final norm it dominates, and the output rows read
it as a fixed bias per token. Its greedy reply under the reply grammar then
follows the bias order (a quote closes every string as soon as the grammar
allows, lower-case letters come next, in alphabet order), and closes well
inside 512 tokens. Left to the grammar alone it writes the same keyword over
and over; only a sampler that refuses repeated keywords gets distinct ones.

Needs numpy and the gguf package (gguf-py of the llama.cpp source) on
PYTHONPATH.
"""
import os
import sys

import numpy as np
import gguf

N_SPECIAL = 3  # <unk>, <s>, </s>
BYTE0 = N_SPECIAL


def byte_token(c):
    return BYTE0 + (c if isinstance(c, int) else ord(c))


def vocabulary(extra):
    tokens = ["<unk>", "<s>", "</s>"] + ["<0x%02X>" % b for b in range(256)] + extra
    types = [gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL]
    types += [gguf.TokenType.BYTE] * 256 + [gguf.TokenType.NORMAL] * len(extra)
    scores = [0.0] * len(tokens)
    return tokens, types, scores


def biases(n_vocab, rng):
    """The per-token bias of a biased model."""
    b = -4.0 + 0.3 * rng.standard_normal(n_vocab)
    b[:BYTE0] = -6.0
    b[2] = 3.0  # </s>, once the grammar allows nothing else
    b[byte_token('"')] = 10.0
    for i, c in enumerate("abcdefghijklmnopqrstuvwxyz"):
        b[byte_token(c)] = 8.0 - 0.05 * i
    for i, c in enumerate("0123456789"):
        b[byte_token(c)] = 6.7 - 0.05 * i
    for c, v in ((']', 6.0), (',', 5.9), ('}', 5.8), ('{', 5.7), (':', 5.6), ('[', 5.5), ('-', 5.0), ("'", 0.0),
                 (' ', -2.0), ('\n', -2.0)):
        b[byte_token(c)] = v
    for i, c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ"):
        b[byte_token(c)] = 4.0 - 0.05 * i
    return b


def language_model(path, *, n_embd, n_layer, n_head, n_kv, n_ff, extra, biased, seed, dtype=np.float32):
    rng = np.random.default_rng(seed)
    tokens, types, scores = vocabulary(extra)
    n_vocab = len(tokens)
    head_dim = n_embd // n_head

    w = gguf.GGUFWriter(path, "llama")
    w.add_name("fernquill test model" + (" (biased)" if biased else ""))
    w.add_context_length(8192)
    w.add_embedding_length(n_embd)
    w.add_block_count(n_layer)
    w.add_feed_forward_length(n_ff)
    w.add_head_count(n_head)
    w.add_head_count_kv(n_kv)
    w.add_rope_dimension_count(head_dim)
    w.add_layer_norm_rms_eps(1e-5)
    w.add_vocab_size(n_vocab)
    w.add_tokenizer_model("llama")
    w.add_token_list(tokens)
    w.add_token_types(types)
    w.add_token_scores(scores)
    w.add_unk_token_id(0)
    w.add_bos_token_id(1)
    w.add_eos_token_id(2)
    w.add_add_bos_token(True)
    w.add_add_eos_token(False)

    def rand(*shape, std):
        return (std * rng.standard_normal(shape)).astype(np.float32)

    layer_std = 0.02 if biased else 1.0 / np.sqrt(n_embd)
    if biased:
        emb = rand(n_vocab, n_embd, std=0.5)
        emb[:, 0] = 20.0
        out = rand(n_vocab, n_embd, std=0.01)
        # After the final norm dimension 0 reads about sqrt(n_embd).
        out[:, 0] = biases(n_vocab, rng) / np.sqrt(n_embd)
    else:
        emb = rand(n_vocab, n_embd, std=1.0)
        out = rand(n_vocab, n_embd, std=3.0 / np.sqrt(n_embd))
    w.add_tensor("token_embd.weight", emb.astype(dtype))
    w.add_tensor("output_norm.weight", np.ones(n_embd, dtype=np.float32))
    w.add_tensor("output.weight", out.astype(dtype))
    for il in range(n_layer):
        p = "blk.%d." % il
        attn_out = rand(n_embd, n_embd, std=layer_std)
        ffn_down = rand(n_embd, n_ff, std=layer_std)
        if biased:
            # No layer writes to dimension 0.
            attn_out[0, :] = 0
            ffn_down[0, :] = 0
        w.add_tensor(p + "attn_norm.weight", np.ones(n_embd, dtype=np.float32))
        w.add_tensor(p + "attn_q.weight", rand(n_embd, n_embd, std=layer_std).astype(dtype))
        w.add_tensor(p + "attn_k.weight", rand(n_kv * head_dim, n_embd, std=layer_std).astype(dtype))
        w.add_tensor(p + "attn_v.weight", rand(n_kv * head_dim, n_embd, std=layer_std).astype(dtype))
        w.add_tensor(p + "attn_output.weight", attn_out.astype(dtype))
        w.add_tensor(p + "ffn_norm.weight", np.ones(n_embd, dtype=np.float32))
        w.add_tensor(p + "ffn_gate.weight", rand(n_ff, n_embd, std=layer_std).astype(dtype))
        w.add_tensor(p + "ffn_up.weight", rand(n_ff, n_embd, std=layer_std).astype(dtype))
        w.add_tensor(p + "ffn_down.weight", ffn_down.astype(dtype))
    write(w)


def projector(path, *, n_embd_text, n_embd=32, n_ff=64, n_layer=2, n_head=2, image_size=32, patch_size=8, seed=7):
    rng = np.random.default_rng(seed)
    n_patches = (image_size // patch_size) ** 2

    def rand(*shape, std=0.1):
        return (std * rng.standard_normal(shape)).astype(np.float32)

    w = gguf.GGUFWriter(path, "clip")
    w.add_name("fernquill test projector")
    w.add_string("clip.projector_type", "mlp")
    w.add_bool("clip.has_vision_encoder", True)
    w.add_bool("clip.use_gelu", True)
    w.add_uint32("clip.vision.embedding_length", n_embd)
    w.add_uint32("clip.vision.feed_forward_length", n_ff)
    w.add_uint32("clip.vision.block_count", n_layer)
    w.add_uint32("clip.vision.projection_dim", n_embd_text)
    w.add_uint32("clip.vision.attention.head_count", n_head)
    w.add_float32("clip.vision.attention.layer_norm_epsilon", 1e-6)
    w.add_uint32("clip.vision.image_size", image_size)
    w.add_uint32("clip.vision.patch_size", patch_size)
    w.add_array("clip.vision.image_mean", [0.5, 0.5, 0.5])
    w.add_array("clip.vision.image_std", [0.5, 0.5, 0.5])

    w.add_tensor("v.patch_embd.weight", rand(n_embd, 3, patch_size, patch_size).astype(np.float16))
    w.add_tensor("v.patch_embd.bias", rand(n_embd))
    w.add_tensor("v.position_embd.weight", rand(n_patches, n_embd))
    for il in range(n_layer):
        p = "v.blk.%d." % il
        for name in ("attn_q", "attn_k", "attn_v", "attn_out"):
            w.add_tensor(p + name + ".weight", rand(n_embd, n_embd))
            w.add_tensor(p + name + ".bias", rand(n_embd))
        w.add_tensor(p + "ln1.weight", np.ones(n_embd, dtype=np.float32))
        w.add_tensor(p + "ln1.bias", np.zeros(n_embd, dtype=np.float32))
        w.add_tensor(p + "ln2.weight", np.ones(n_embd, dtype=np.float32))
        w.add_tensor(p + "ln2.bias", np.zeros(n_embd, dtype=np.float32))
        w.add_tensor(p + "ffn_up.weight", rand(n_ff, n_embd))
        w.add_tensor(p + "ffn_up.bias", rand(n_ff))
        w.add_tensor(p + "ffn_down.weight", rand(n_embd, n_ff))
        w.add_tensor(p + "ffn_down.bias", rand(n_embd))
    w.add_tensor("mm.0.weight", rand(n_embd_text, n_embd))
    w.add_tensor("mm.0.bias", rand(n_embd_text))
    w.add_tensor("mm.2.weight", rand(n_embd_text, n_embd_text))
    w.add_tensor("mm.2.bias", rand(n_embd_text))
    write(w)


def write(w):
    w.write_header_to_file()
    w.write_kv_data_to_file()
    w.write_tensors_to_file()
    w.close()


def bench_pieces(n, seed):
    rng = np.random.default_rng(seed)
    letters = np.array(list("abcdefghijklmnopqrstuvwxyz"))
    seen, out = set(), []
    while len(out) < n:
        length = int(rng.integers(2, 9))
        piece = "".join(rng.choice(letters, length))
        if rng.random() < 0.5:
            piece = "\u2581" + piece
        if piece not in seen:
            seen.add(piece)
            out.append(piece)
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("test", "bench"):
        sys.exit("usage: make_models.py test|bench OUTDIR")
    kind, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)

    def out(name):
        return os.path.join(outdir, name)

    if kind == "test":
        # One piece longer than the engine's first piece buffer.
        extra = ["z" * 150]
        small = dict(n_embd=64, n_layer=2, n_head=4, n_kv=2, n_ff=128, extra=extra)
        language_model(out("tiny.gguf.tmp"), biased=False, seed=1, **small)
        language_model(out("tiny-biased.gguf.tmp"), biased=True, seed=2, **small)
        projector(out("tiny-mmproj.gguf.tmp"), n_embd_text=64)
        names = ("tiny.gguf", "tiny-biased.gguf", "tiny-mmproj.gguf")
    else:
        # About 100 MB of weights and 64,000 pieces besides the bytes.
        language_model(out("bench.gguf.tmp"), biased=True, seed=3, n_embd=384, n_layer=4, n_head=6, n_kv=2,
                       n_ff=1024, extra=bench_pieces(64000, 5), dtype=np.float16)
        # The same without the bias: its replies run to the token limit.
        language_model(out("bench-unbiased.gguf.tmp"), biased=False, seed=3, n_embd=384, n_layer=4, n_head=6,
                       n_kv=2, n_ff=1024, extra=bench_pieces(64000, 5), dtype=np.float16)
        projector(out("bench-mmproj.gguf.tmp"), n_embd_text=384, n_embd=64, n_ff=128, image_size=112,
                  patch_size=14)
        names = ("bench.gguf", "bench-unbiased.gguf", "bench-mmproj.gguf")
    for name in names:
        os.replace(out(name + ".tmp"), out(name))


if __name__ == "__main__":
    main()
