// The reply grammar as llama.cpp's own grammar sampler reads it.
#include <gtest/gtest.h>

#include <string>

#include "caption/engine/libraries.hpp"
#include "caption/prompts.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets its own library handle and model. The model is loaded for its vocabulary alone,
// which the grammar sampler needs to turn token ids back into text.
class ReplyGrammarInLlama : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = engine::loadLlama(FQ_LLAMA_LIB_DIR);
    ASSERT_TRUE(loaded) << loaded.error().Text();
    api = *loaded;
    auto params = api->llama_model_default_params();
    // No layer goes to a GPU, so the test runs the same on a machine without one.
    params.n_gpu_layers = 0;
    model = api->llama_model_load_from_file((fs::path(FQ_CAPTION_MODELS) / "tiny-biased.gguf").c_str(), params);
    ASSERT_NE(model, nullptr);
    vocab = api->llama_model_get_vocab(model);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no model to free.
    if (model != nullptr) api->llama_model_free(model);
  }

  // accepts feeds the text byte by byte (the test vocabulary's byte tokens
  // are 3 + the byte) and reports whether the grammar takes all of it and
  // is then complete.
  bool accepts(const std::string& text) {
    llama_sampler* g = api->llama_sampler_init_grammar(vocab, caption::replyGrammar().c_str(), "root");
    EXPECT_NE(g, nullptr);
    if (g == nullptr) return false;
    bool ok = true;
    // The unsigned type keeps bytes above 127 from turning negative and giving wrong token ids.
    for (unsigned char c : text) {
      // One candidate at a time is offered with logit 0. For example "{" is byte 123, so its id is
      // 126.
      llama_token_data d{3 + c, 0, 0};
      llama_token_data_array a{&d, 1, -1, false};
      // Applying only masks: a token the grammar refuses gets a logit of minus infinity. The
      // grammar moves on only with the accept call below, which must not be given a refused token.
      api->llama_sampler_apply(g, &a);
      if (std::isinf(d.logit)) {
        ok = false;
        break;
      }
      api->llama_sampler_accept(g, d.id);
    }
    if (ok) {
      llama_token_data end{2, 0, 0};  // </s>: allowed only once the reply is complete
      llama_token_data_array a{&end, 1, -1, false};
      api->llama_sampler_apply(g, &a);
      ok = !std::isinf(end.logit);
    }
    api->llama_sampler_free(g);
    return ok;
  }

  const engine::llamaAPI* api = nullptr;
  llama_model* model = nullptr;
  const llama_vocab* vocab = nullptr;
};

std::string reply(int keywords, const std::string& keyword = "", const std::string& ws = " ") {
  std::string r = "{\"description\":" + ws + "\"Sled dogs running on a snowy road in winter, aerial view\"," + ws +
                  "\"title\":" + ws + "\"Sled dogs running on a snowy road\"," + ws +
                  "\"filename\":" + ws + "\"sled-dogs-snowy-road\"," + ws +
                  "\"category\":" + ws + "\"Animals\"," + ws + "\"people\":" + ws + "\"none\"," + ws +
                  "\"brands\":" + ws + "\"none\"," + ws + "\"event\":" + ws + "\"none\"," + ws +
                  "\"keywords\":" + ws + "[";
  for (int i = 0; i < keywords; ++i) {
    if (i > 0) r += "," + ws;
    // The number keeps the filler keywords distinct after the letters wrap round: the first is
    // "word a0", the 27th "word a26".
    r += "\"" + (i == 0 && !keyword.empty() ? keyword : "word " + std::string(1, char('a' + i % 26)) + std::to_string(i)) + "\"";
  }
  return r + "]}";
}

TEST_F(ReplyGrammarInLlama, CompilesAndHoldsTheShape) {
  EXPECT_TRUE(accepts(reply(35)));
  EXPECT_TRUE(accepts(reply(45)));
  EXPECT_TRUE(accepts(reply(40, "", "\n  ")));
  EXPECT_FALSE(accepts(reply(34)));
  EXPECT_FALSE(accepts(reply(46)));
  EXPECT_FALSE(accepts(reply(35, "Red car")));
  EXPECT_FALSE(accepts(reply(35, "x")));
  EXPECT_TRUE(accepts(reply(35, "kid's 4k-video")));
  // White space only where the grammar allows it.
  std::string gap = reply(35);
  // The first quote followed by a comma closes the description, so the space lands between the
  // two.
  gap.insert(gap.find("\",") + 1, " ");
  EXPECT_FALSE(accepts(gap));
  std::string cat = reply(35);
  cat.replace(cat.find("Animals"), 7, "animals");
  EXPECT_FALSE(accepts(cat));
}

}  // namespace
