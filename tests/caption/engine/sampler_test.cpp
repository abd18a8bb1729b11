/*
 * Checks the steps that choose a reply's next token, mostly as tables of inputs and wanted
 * results. topK narrows the logits to candidates, keywordsOf reads the reply written so far,
 * keywordAdjustment uses that reading to hold back repeated keywords, and pick makes the choice,
 * at random only when given a generator and a temperature. Choosing a device by its free memory
 * and laying out the prompt are checked as well. No test here loads a model: logits, replies and
 * devices are all made up in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "caption/engine/engine.hpp"
#include "caption/engine/sampler.hpp"

namespace {

using namespace engine;

constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<llama_token> ids(const std::vector<llama_token_data>& c) {
  std::vector<llama_token> out;
  for (const auto& d : c) out.push_back(d.id);
  return out;
}

// Candidates come out highest logit first, and equal logits by lower token id, so the result
// doesn't depend on how the selection is carried out.
TEST(TopK, KeepsTheHighestInTokenOrderOnTies) {
  struct row {
    std::vector<float> logits;
    int k;
    std::vector<llama_token> want;
  };
  // A k beyond the vocabulary returns every token. Minus infinity isn't filtered out here: the
  // fifth row still gets its second candidate from a masked token, and pick is what refuses those.
  std::vector<row> rows = {
      {{1, 3, 3, 2}, 2, {1, 2}},
      {{1, 3, 3, 2}, 3, {1, 2, 3}},
      {{1, 3, 3, 2}, 10, {1, 2, 3, 0}},
      {{5, 5, 5, 5}, 2, {0, 1}},
      {{-kInf, 0, -kInf}, 2, {1, 0}},
      {{}, 3, {}},
      {{1, 2}, 0, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(ids(topK(r.logits, r.k)), r.want) << "k " << r.k;
  auto c = topK(std::vector<float>{1, 3, 3, 2}, 2);
  EXPECT_EQ(c[0].logit, 3);
  EXPECT_EQ(c[0].p, 0);
}

TEST(KeywordsOf, FindsTheListAndItsOpenKeyword) {
  EXPECT_FALSE(keywordsOf(R"({"description": "keywords: [x]")").began);
  // The key alone isn't enough: the list begins at its opening bracket.
  EXPECT_FALSE(keywordsOf(R"({"keywords":)").began);
  // Finished keywords are trimmed and put in lower case for comparing, while the one still being
  // written is kept apart as unfinished.
  auto p = keywordsOf(R"({"title": "t", "keywords": [" Sunset ", "City skyline", "bo)");
  EXPECT_TRUE(p.began);
  EXPECT_EQ(p.completed, (std::vector<std::string>{"sunset", "city skyline"}));
  EXPECT_TRUE(p.quoteOpen);
  EXPECT_EQ(p.unfinished, "bo");
  auto q = keywordsOf(R"("keywords": ["a", "b", )");
  EXPECT_EQ(q.completed.size(), 2u);
  EXPECT_FALSE(q.quoteOpen);
  // Lower case covers accented letters too, not just ASCII.
  EXPECT_EQ(normKeyword("  ÉTÉ Skies\n"), "été skies");
}

TEST(KeywordAdjustment, Cases) {
  // This text ends inside an open quote, so pieces continue a keyword. The next one ends between
  // keywords, so a piece there has to bring its own opening quote.
  std::string sunset = R"({"keywords": ["sunset", ")";
  std::string skyline = R"({"keywords": ["city skyline", )";
  // The keyword has already begun with "ci", so "ty" costs nothing: the prefix penalty falls only
  // on the piece that starts a keyword.
  std::string started = R"({"keywords": ["city skyline", "ci)";
  struct row {
    std::string text, piece;
    float want;
  };
  // Closing an exact repeat is forbidden outright, but beginning like a used keyword is only made
  // less likely, since the keyword may still end differently.
  std::vector<row> rows = {
      // No list yet: nothing, whatever the piece.
      {R"({"description": "sunset", "sunset)", "\"", 0},
      // Closing a repeat, spaces and case aside.
      {sunset + "Sunset ", "\"", -kInf},
      {sunset + "sunse", "t\"", -kInf},
      {sunset + "sunrise", "\"", 0},
      // Beginning like a used keyword.
      {skyline, "\"city", kPrefixPenalty},
      {skyline, "\"skyline", 0},
      {skyline + "\"", "ci", kPrefixPenalty},
      {skyline, "\"", 0},
      {started, "ty", 0},
      {skyline, "", 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(keywordAdjustment(keywordsOf(r.text), r.text, r.piece), r.want) << r.text << " + " << r.piece;
  }
}

std::vector<llama_token_data> candidates(const std::vector<float>& logits) {
  std::vector<llama_token_data> out;
  for (size_t i = 0; i < logits.size(); ++i) out.push_back({static_cast<llama_token>(i), logits[i], 0});
  return out;
}

TEST(Pick, GreedyAndSeeded) {
  // When every candidate is masked, or there are none, the result is empty, and callers must check
  // before using it.
  EXPECT_FALSE(pick(candidates({-kInf, -kInf}), nullptr, 0, 0));
  EXPECT_FALSE(pick({}, nullptr, 0, 0));
  EXPECT_EQ(pick(candidates({1, 4, 4, -kInf}), nullptr, 0, 0), 1);
  pcg g(7);
  EXPECT_EQ(pick(candidates({1, 4, 2}), &g, 0, 0.1f), 1) << "temperature 0 is greedy";
  EXPECT_EQ(pick(candidates({1, 4, 2}), nullptr, 0.4f, 0.1f), 1) << "no generator is greedy";

  // Nothing more than ln 10 below the best is ever chosen.
  auto c = candidates({0, 2.0f, 2.0f + 2.2f, 2.0f + 2.4f, -kInf, 1.9f});
  // The best is id 3 at 4.4. Id 2 is 0.2 below and stays; id 1 is 2.4 below, just past ln 10
  // (about 2.303), and id 5 is 2.5 below.
  std::map<llama_token, int> seen;
  pcg r(42);
  for (int i = 0; i < 2000; ++i) seen[*pick(c, &r, 0.4f, 0.1f)]++;
  EXPECT_EQ(seen.count(0), 0u);
  EXPECT_EQ(seen.count(1), 0u);
  EXPECT_EQ(seen.count(4), 0u);
  EXPECT_EQ(seen.count(5), 0u);
  EXPECT_GT(seen[3], seen[2]);
  EXPECT_GT(seen[2], 0);
  // One candidate within the threshold: always the best.
  pcg s(3);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(pick(candidates({5, 1, 2}), &s, 0.4f, 0.1f), 0);

  // The same seed makes the same choices; another seed others.
  auto draws = [&](uint64_t seed) {
    pcg g2(seed);
    std::vector<llama_token> out;
    // All six lie within 0.4 of the best, so each draw is a real choice and two seeds are very
    // unlikely to agree 64 times.
    auto many = candidates({1, 1.2f, 1.1f, 0.9f, 1.3f, 1.05f});
    for (int i = 0; i < 64; ++i) out.push_back(*pick(many, &g2, 0.4f, 0.1f));
    return out;
  };
  EXPECT_EQ(draws(11), draws(11));
  EXPECT_NE(draws(11), draws(12));
}

TEST(PCG, SeedsBothStateWords) {
  pcg a(0), b(0), c(1);
  uint64_t first = a.next();
  EXPECT_EQ(first, b.next());
  EXPECT_NE(first, c.next());
  EXPECT_NE(a.next(), first);
}

TEST(PickDevice, Choices) {
  const uint64_t GiB = 1ULL << 30;
  auto gpu = [](std::string name, uint64_t free) {
    // The total is twice the free memory so that a mix-up of the two would show in the checks on
    // Device below.
    return deviceInfo{GGML_BACKEND_DEVICE_TYPE_GPU, std::move(name), "Vulkan", free, free * 2};
  };
  auto igpu = [](std::string name, uint64_t free) {
    return deviceInfo{GGML_BACKEND_DEVICE_TYPE_IGPU, std::move(name), "Vulkan", free, free * 2};
  };
  deviceInfo cpu{GGML_BACKEND_DEVICE_TYPE_CPU, "Some CPU", "CPU", 64 * GiB, 64 * GiB};
  struct row {
    std::vector<deviceInfo> devices;
    std::string preferred;
    std::string want;
  };
  // With 5 GiB needed, a discrete GPU that fits beats an integrated one with more memory, and the
  // CPU is left when neither fits. A preferred name matches in part and in any case, but only
  // counts if that device has room: "RADEON" with 3 GiB free falls back to Big.
  std::vector<row> rows = {
      {{}, "", "CPU"},
      {{cpu}, "", "CPU"},
      {{gpu("Six", 6 * GiB), gpu("Eight", 8 * GiB)}, "", "GPU · Eight (Vulkan)"},
      {{gpu("First", 8 * GiB), gpu("Second", 8 * GiB)}, "", "GPU · First (Vulkan)"},
      {{igpu("Shared", 16 * GiB), gpu("Discrete", 6 * GiB)}, "", "GPU · Discrete (Vulkan)"},
      {{gpu("Small", 2 * GiB), igpu("Shared", 16 * GiB)}, "", "Integrated GPU · Shared (Vulkan)"},
      {{gpu("Small", 2 * GiB), igpu("Tiny", 3 * GiB)}, "", "CPU"},
      {{gpu("Big", 12 * GiB), igpu("Radeon Graphics", 6 * GiB)}, "radeon", "Integrated GPU · Radeon Graphics (Vulkan)"},
      {{gpu("Big", 12 * GiB), igpu("Radeon Graphics", 3 * GiB)}, "RADEON", "GPU · Big (Vulkan)"},
      {{cpu, gpu("Big", 12 * GiB)}, "cpu", "GPU · Big (Vulkan)"},
  };
  for (const auto& r : rows) EXPECT_EQ(pickDevice(5 * GiB, r.preferred, r.devices).String(), r.want) << r.preferred;
  Device d = pickDevice(5 * GiB, "", {gpu("Eight", 8 * GiB)});
  EXPECT_EQ(d.FreeMemory, 8 * GiB);
  EXPECT_EQ(d.TotalMemory, 16 * GiB);
  EXPECT_EQ(d.Backend, "Vulkan");
}

TEST(GemmaPrompt, TurnsAndMarkers) {
  // An empty system text leaves out the whole system turn. The prompt ends with the model's turn
  // open, so that generation continues from there.
  EXPECT_EQ(gemmaPrompt("", "Describe.", 0, "<m>"), "<|turn>user\nDescribe.<turn|>\n<|turn>model\n");
  EXPECT_EQ(gemmaPrompt("Be brief.", "Describe.", 3, "<__media__>"),
            "<|turn>system\nBe brief.<turn|>\n<|turn>user\n<__media__>\n<__media__>\n<__media__>\nDescribe.<turn|>\n"
            "<|turn>model\n");
}

TEST(FileSize, MissingIsZero) { EXPECT_EQ(fileSize("/nonexistent/file"), 0u); }

}  // namespace
