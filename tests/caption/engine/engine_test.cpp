// The engine on the real llama.cpp libraries with the small generated models
// (tools/caption/make_models.py). Each test runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include "base/json.hpp"
#include "caption/engine/engine.hpp"
#include "caption/engine/sampler.hpp"
#include "caption/prompts.hpp"
#include "caption/reply.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace engine;
using testing_support::TempDir;

// These paths come in as macros from the build, so the tests need libraries and models prepared
// beforehand.
const fs::path kLib = FQ_LLAMA_LIB_DIR;
const fs::path kModels = FQ_CAPTION_MODELS;
// This model writes a complete reply, while the one below rambles until the token limit cuts it
// off. The tests choose between them for that difference.
const fs::path kBiased = kModels / "tiny-biased.gguf";
const fs::path kRandom = kModels / "tiny.gguf";
const fs::path kProjector = kModels / "tiny-mmproj.gguf";

// Three JPEG frames of a generated clip, one a second.
std::vector<fs::path> frames(const TempDir& dir) {
  // Three seconds sampled at one frame a second give the three files, which FFmpeg numbers from 1.
  auto clip = testing_support::MakeClip(dir / "clip.mp4", {.duration = 3});
  testing_support::FFmpegArgs({"-i", clip.string(), "-vf", "fps=1", "-frames:v", "3", (dir / "f%d.jpg").string()});
  return {dir / "f1.jpg", dir / "f2.jpg", dir / "f3.jpg"};
}

// Records a failure and returns null, because a fatal assertion cannot be used in a function that
// returns a value. A context size of 0 selects the engine's default.
std::unique_ptr<Engine> open(const fs::path& model, int contextSize = 0) {
  auto e = Open(kLib, model, kProjector, false, "", contextSize, 0);
  if (!e) ADD_FAILURE() << e.error().Text();
  return e ? std::move(*e) : nullptr;
}

base::Result<std::string> describe(Engine& e, const std::vector<fs::path>& f, uint64_t seed = 0,
                                   const std::string& user = "", const PhaseFunc& phase = {}) {
  // Seed 0 means temperature 0 and no minimum probability, so the likeliest token is taken. Any
  // other seed samples at temperature 0.4 with a minimum of 0.1.
  float temperature = seed == 0 ? 0 : 0.4f, minP = seed == 0 ? 0 : 0.1f;
  std::string prompt = user.empty() ? caption::UserPrompt("Norway", {}, "", 25) : user;
  return e.Describe(base::Context::Background(), f, caption::systemPrompt(), seed, temperature, minP, prompt,
                    caption::replyGrammar(), phase);
}

TEST(Engine, BiasedModelWritesTheEightKeysWithDistinctKeywords) {
  TempDir dir;
  auto e = open(kBiased);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->device().String(), "CPU");
  std::vector<std::string> phases;
  auto reply = describe(*e, frames(dir), 0, "", [&](std::string_view p) { phases.emplace_back(p); });
  ASSERT_TRUE(reply) << reply.error().Text();
  // Each phase is reported once and in this order.
  EXPECT_EQ(phases, (std::vector<std::string>{"Looking", "Writing"}));

  // Parsed with the order of the keys kept, as the test below compares the sequence and not just
  // the set.
  auto object = base::ParseOrdered(*reply);
  ASSERT_TRUE(object) << *reply;
  std::vector<std::string> keys;
  for (const auto& [k, v] : object->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "title", "filename", "category", "people", "brands", "event",
                                            "keywords"}));
  auto written = (*object)["keywords"].get<std::vector<std::string>>();
  EXPECT_GE(written.size(), 35u);
  EXPECT_LE(written.size(), 45u);
  std::set<std::string> distinct;
  // Compared in normalised form, so two spellings that reduce to the same keyword count as a
  // repeat.
  for (const auto& k : written) distinct.insert(normKeyword(k));
  EXPECT_EQ(distinct.size(), written.size()) << *reply;

  caption::Suggestion s = caption::Parse(*reply);
  s.Device = e->device().String();
  std::cout << "reply: " << *reply << "\nsuggestion: " << base::Dump(caption::ToJSON(s)) << "\n";
  EXPECT_FALSE(s.Title.empty());
  EXPECT_FALSE(s.Description.empty());
  EXPECT_NE(s.CategoryID, 0);
  EXPECT_GE(s.Keywords.size(), 35u);
}

TEST(Engine, SameSeedSameReply) {
  TempDir dir;
  auto e = open(kBiased);
  ASSERT_TRUE(e);
  auto f = frames(dir);
  // Both runs share one engine, so this also shows that nothing left from the first description
  // changes the second.
  auto a = describe(*e, f), b = describe(*e, f);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // A seed other than 0 turns sampling on, and the draws must still repeat.
  auto c = describe(*e, f, 99), d = describe(*e, f, 99);
  ASSERT_TRUE(c && d);
  EXPECT_EQ(*c, *d);
}

TEST(Engine, MissingFrameFailsAndTheNextDescriptionWorks) {
  TempDir dir;
  auto e = open(kBiased);
  ASSERT_TRUE(e);
  auto f = frames(dir);
  auto missing = f;
  // The frame in the middle is the missing one, so the failure comes after a good frame and could
  // leave state behind for the next call.
  missing[1] = dir / "nothing.jpg";
  auto bad = describe(*e, missing);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "could not read frame " + (dir / "nothing.jpg").string());
  auto good = describe(*e, f);
  ASSERT_TRUE(good) << good.error().Text();
  EXPECT_EQ(*good, *describe(*e, f));
}

// The prompt's token count, read from the context error of a context that
// cannot hold it.
size_t promptTokens(const std::string& user, const std::vector<fs::path>& f) {
  // The context is deliberately too small for any prompt, which makes the engine report the count
  // in its error.
  auto small = open(kBiased, 256);
  auto r = describe(*small, f, 0, user);
  EXPECT_FALSE(r);
  if (r) return 0;
  unsigned n = 0, tokens = 0;
  int held = 0;
  // Three converted values mean that the whole message had the expected form.
  EXPECT_EQ(std::sscanf(r.error().Text().c_str(), "%u frames need %u tokens; the model's context holds %d", &n,
                        &tokens, &held),
            3)
      << r.error().Text();
  EXPECT_EQ(n, f.size());
  // The limit is the context less the 512 tokens kept for the reply: 256 - 512 = -256. That is why
  // it is read as a signed number.
  EXPECT_EQ(held, 256 - 512);
  return tokens;
}

TEST(Engine, ThePromptMayFillTheContextUpToTheReply) {
  TempDir dir;
  auto f = frames(dir);
  // Every letter of the padding is one token of the byte vocabulary.
  std::string base = "Write the JSON metadata for this clip.";
  size_t tokens = promptTokens(base, f);
  ASSERT_GT(tokens, 0u);
  ASSERT_LT(tokens, static_cast<size_t>(kContextSize - kReplyTokens));
  // Pads the prompt to the exact limit. If the base needs T tokens, limit - T letters are added,
  // so this text just fits and one more letter is one token too many.
  std::string fits = base + std::string(kContextSize - kReplyTokens - tokens, 'x');

  auto e = open(kBiased);  // the default context
  ASSERT_TRUE(e);
  auto ok = describe(*e, f, 0, fits);
  EXPECT_TRUE(ok) << ok.error().Text();
  auto over = describe(*e, f, 0, fits + "x");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), fmt::format("3 frames need {} tokens; the model's context holds {}",
                                             kContextSize - kReplyTokens + 1, kContextSize - kReplyTokens));
}

TEST(Engine, RandomModelStopsAtTheTokenLimitAndTheDescriptionIsRead) {
  TempDir dir;
  auto e = open(kRandom);
  ASSERT_TRUE(e);
  auto reply = describe(*e, frames(dir));
  ASSERT_TRUE(reply) << reply.error().Text();
  // Cut off: no complete object, so Parse falls back to its patterns.
  EXPECT_FALSE(base::Parse(*reply)) << *reply;
  // A cut reply must still be long enough to show that the model ran on rather than stopping
  // early.
  EXPECT_GE(reply->size(), 400u);
  caption::Suggestion s = caption::Parse(*reply);
  EXPECT_FALSE(s.Description.empty()) << *reply;
  // Text salvaged from a broken reply must still be writable as JSON.
  EXPECT_NO_THROW(base::Dump(caption::ToJSON(s)));
}

TEST(Engine, LongPiecesAreWhole) {
  auto e = open(kBiased);
  ASSERT_TRUE(e);
  // The test vocabulary's last token is 150 letters long.
  EXPECT_EQ(e->pieceOf(259), std::string(150, 'z'));
  // Byte tokens start at id 3, so the quotation mark, byte 34, is token 37. The 256 bytes end at
  // id 258, which puts the long token at 259.
  EXPECT_EQ(e->pieceOf(3 + '"'), "\"");
}

TEST(Engine, CancelledAndClosed) {
  TempDir dir;
  auto e = open(kBiased);
  ASSERT_TRUE(e);
  auto f = frames(dir);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before the call, so the result does not depend on timing.
  cancel();
  auto r = e->Describe(ctx, f, "", 0, 0, 0, "Describe.", caption::replyGrammar(), {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::IsCanceled(r.error()));
  // The root refers to a rule that is not defined, so the grammar is refused before any reply is
  // written.
  auto bad = e->Describe(base::Context::Background(), f, "", 0, 0, 0, "Describe.", "root ::= nothing", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid reply grammar");
  // Without a grammar the reply is whatever the model writes.
  EXPECT_TRUE(e->Describe(base::Context::Background(), f, "", 0, 0, 0, "Describe.", "", {}));
  // Closing twice is allowed, and a later description returns an error instead of using freed
  // state.
  e->Close();
  e->Close();
  auto closed = describe(*e, f);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Text(), "caption engine is closed");
}

// A grammar no token can satisfy leaves only the last-resort token, which
// llama.cpp's grammar refuses by throwing: that ends the description with an
// error, not the process, and the engine goes on working.
TEST(Engine, AnExceptionFromLlamaEndsTheDescriptionOnly) {
  TempDir dir;
  auto e = open(kBiased);
  ASSERT_TRUE(e);
  auto f = frames(dir);
  // The doubled backslash hands the escape to the grammar parser; a single one would put a zero
  // byte into the C++ string.
  auto r = e->Describe(base::Context::Background(), f, "", 0, 0, 0, "Describe.", "root ::= [\\x00] [a]", {});
  ASSERT_FALSE(r) << *r;
  EXPECT_TRUE(r.error().Text().starts_with("unable to write the reply: ")) << r.error().Text();
  auto good = describe(*e, f);
  ASSERT_TRUE(good) << good.error().Text();
  EXPECT_EQ(caption::Parse(*good).Keywords.size(), 35u);
}

TEST(Engine, MissingFilesAndLibraries) {
  // The libraries load in both cases, so the two messages show which file was at fault: the model
  // here, the projector below.
  auto noModel = Open(kLib, kModels / "none.gguf", kProjector, true, "", 0, 0);
  ASSERT_FALSE(noModel);
  EXPECT_TRUE(noModel.error().Text().starts_with("unable to load model: ")) << noModel.error().Text();
  auto noProjector = Open(kLib, kBiased, kModels / "none.gguf", true, "", 0, 0);
  ASSERT_FALSE(noProjector);
  EXPECT_TRUE(noProjector.error().Text().starts_with("unable to initialize projector context: "))
      << noProjector.error().Text();
}

TEST(EngineLibrariesDeathTest, AFailedLoadIsKeptForTheProcess) {
  // In a fresh process of its own: the libraries load once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The checks are folded into the exit code, because a failed expectation inside the child
  // process would not reach the parent. The second call names the good folder and must still
  // repeat the first error word for word.
  EXPECT_EXIT(
      {
        TempDir empty;
        auto first = Open(empty.Path(), kBiased, kProjector, true, "", 0, 0);
        auto again = Open(kLib, kBiased, kProjector, true, "", 0, 0);
        bool kept = !first && !again && first.error().Text().starts_with("could not load llama.cpp: ") &&
                    again.error().Text() == first.error().Text();
        std::fprintf(stderr, "%s\n", first ? "loaded" : first.error().Text().c_str());
        std::exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "could not load llama.cpp: ");
}

// Left to llama.cpp's own greedy sampler, the biased model writes one keyword
// over and over: the keyword rule is what makes the engine's keywords distinct.
TEST(Engine, LlamasOwnSamplerRepeatsTheKeyword) {
  TempDir dir;
  auto f = frames(dir);
  testing_support::WriteFile(dir / "reply.gbnf", caption::replyGrammar());
  std::string out;
  // Uses the same grammar, model and frames as the engine, and temperature 0 for the greedy
  // choice, so the sampler is what the comparison turns on.
  ASSERT_EQ(testing_support::RunTool({FQ_LLAMA_CLI, "-m", kBiased.string(), "--mmproj", kProjector.string(), "--image",
                                      f[0].string() + "," + f[1].string() + "," + f[2].string(), "-p", "Describe.",
                                      "--chat-template", "chatml", "--grammar-file", (dir / "reply.gbnf").string(),
                                      "--temp", "0", "-n", "512", "-c", "8192", "-b", "512", "-ub", "512", "-t", "4",
                                      "--no-warmup"},
                                     &out),
            0);
  // The tool may print other text around the reply, so the object is cut out from the first
  // opening brace to the last closing one.
  auto start = out.find('{'), end = out.rfind('}');
  ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << out;
  auto object = base::Parse(out.substr(start, end + 1 - start));
  ASSERT_TRUE(object) << out;
  auto written = (*object)["keywords"].get<std::vector<std::string>>();
  EXPECT_EQ(written.size(), 35u);
  // The list reaches 35 entries with a single distinct value: the grammar alone does not prevent
  // repeats.
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), 1u) << out;
}

TEST(EngineLibraries, OnlyTheCPUHere) {
  auto api = loadLlama(kLib);
  ASSERT_TRUE(api) << api.error().Text();
  auto devices = listDevices(**api);
  ASSERT_FALSE(devices.empty());
  // With neither a preferred index nor a name given, the choice falls on the processor.
  EXPECT_EQ(pickDevice(0, "", devices).String(), "CPU");
}

}  // namespace
