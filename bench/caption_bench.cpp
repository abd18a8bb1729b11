// caption_token_time_vs_cli: seconds per generated token of the engine's
// Describe against llama-mtmd-cli's own timing of the same work: the same
// model (made here: about 100 MB of weights, 64,000 pieces besides the
// bytes, biased so that the reply closes), the same three frames, the reply
// grammar and greedy decoding, both on 4 threads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <re2/re2.h>

#include "base/file.hpp"
#include "bench_support.hpp"
#include "base/process.hpp"
#include "caption/engine/engine.hpp"
#include "caption/prompts.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "bench_caption: " << what << "\n";
  std::exit(1);
}

std::string run(const std::vector<std::string>& argv, std::string* err = nullptr) {
  base::ProcessOptions opts;
  opts.argv = argv;
  auto r = base::Run(base::Context::Background(), opts);
  if (!r) fail(argv[0] + ": " + r.error().Text());
  if (!r->status.Success()) fail(argv[0] + " failed: " + r->err.substr(r->err.size() > 2000 ? r->err.size() - 2000 : 0));
  if (err != nullptr) *err = r->err;
  return r->out;
}

// The CLI's own figure: its generation ("eval") time over the tokens it
// decoded after the prompt.
double cliSecondsPerToken(const std::string& timings) {
  double evalMs = 0;
  int runs = 0;
  re2::StringPiece in(timings);
  if (!RE2::PartialMatch(in, R"(eval time\s*=\s*([0-9.]+) ms\s*/\s*([0-9]+) runs)", &evalMs, &runs) || runs == 0) {
    fail("no eval time in the CLI's output");
  }
  return evalMs / 1000.0 / runs;
}

}  // namespace

int main() {
  testing_support::TempDir dir;
  // A quick run takes the tests' tiny models, made at build time.
  fs::path models = benchsupport::quick() ? fs::path(FQ_CAPTION_MODELS) : dir / "models";
  if (!benchsupport::quick()) {
    run({"/usr/bin/env", "PYTHONPATH=" FQ_LLAMA_GGUF_PY, FQ_PYTHON3, FQ_MAKE_MODELS, "bench", models.string()});
  }
  fs::path model = models / (benchsupport::quick() ? "tiny-biased.gguf" : "bench.gguf");
  fs::path projector = models / (benchsupport::quick() ? "tiny-mmproj.gguf" : "bench-mmproj.gguf");

  auto clip = testing_support::MakeClip(dir / "clip.mp4", {.duration = 3});
  testing_support::FFmpegArgs({"-i", clip.string(), "-vf", "fps=1", "-frames:v", "3", (dir / "f%d.jpg").string()});
  std::vector<fs::path> frames = {dir / "f1.jpg", dir / "f2.jpg", dir / "f3.jpg"};
  std::string user = caption::UserPrompt("Norway", {}, "", 25);
  fs::path grammarFile = dir / "reply.gbnf";
  testing_support::WriteFile(grammarFile, caption::replyGrammar());

  // Alternate runs of the engine and the CLI and keep the best of each, so
  // that a busy moment of the machine counts against neither.
  auto engine = engine::Open(FQ_LLAMA_LIB_DIR, model, projector, true, "", 0, 0);
  if (!engine) fail(engine.error().Text());
  std::vector<std::string> cli = {FQ_LLAMA_CLI, "-m", model.string(), "--mmproj", projector.string(),
                                  "-sys", caption::systemPrompt(), "-p", user, "--grammar-file", grammarFile.string(),
                                  "--temp", "0", "-c", "8192", "-b", "512", "-ub", "512", "-t", "4", "-n", "512",
                                  // The model has no chat template; -lv 4 prints the timings.
                                  "--chat-template", "chatml", "--no-warmup", "-lv", "4", "--image",
                                  frames[0].string() + "," + frames[1].string() + "," + frames[2].string()};
  double ours = 1e9, theirs = 1e9;
  size_t tokens = 0;
  for (int round = 0; round < benchsupport::sized(3, 1); ++round) {
    // The engine: the time from the first written token to the reply.
    std::chrono::steady_clock::time_point writing;
    auto reply = (*engine)->Describe(base::Context::Background(), frames, caption::systemPrompt(), 0, 0, 0, user,
                                     caption::replyGrammar(), [&](std::string_view phase) {
                                       if (phase == "Writing") writing = std::chrono::steady_clock::now();
                                     });
    auto end = std::chrono::steady_clock::now();
    if (!reply) fail(reply.error().Text());
    // The biased model writes byte tokens only: one token per byte.
    tokens = reply->size();
    ours = std::min(ours, std::chrono::duration<double>(end - writing).count() / static_cast<double>(tokens));

    std::string timings;
    run(cli, &timings);
    theirs = std::min(theirs, cliSecondsPerToken(timings));
  }
  (*engine)->Close();
  std::cerr << "bench_caption: engine " << ours * 1000 << " ms per token over " << tokens
            << " tokens; llama-mtmd-cli " << theirs * 1000 << " ms per token\n";
  std::printf("caption_token_time_vs_cli: %.3f\n", ours / theirs);
  return 0;
}
