// Constrained generation: one token at a time from the 64 most likely,
// through the reply grammar and the keyword rule, greedy or seeded.
#include <cmath>
#include <limits>
#include <optional>

#include "base/unicode.hpp"
#include "caption/engine/engine.hpp"
#include "caption/engine/sampler.hpp"

namespace engine {

namespace {

constexpr float kStruck = -std::numeric_limits<float>::infinity();

void applyGrammar(const llamaAPI& api, llama_sampler* grammar, std::vector<llama_token_data>& candidates) {
  // The array wraps the caller's storage, so the grammar changes the logits in place. The last two
  // values say that no token is selected and the list is not sorted.
  llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
  api.llama_sampler_apply(grammar, &array);
}

}  // namespace

const std::string& pieceCache::operator()(llama_token token) {
  // The returned reference stays good as tokens are added, since an unordered_map does not move
  // its elements.
  if (auto it = cache_.find(token); it != cache_.end()) return it->second;
  int32_t n = api_.llama_token_to_piece(vocab_, token, buffer_.data(), static_cast<int32_t>(buffer_.size()), 0, true);
  // A negative result is the size needed: -200 grows the 128-byte buffer to 200 and the call is
  // made again.
  if (n < 0) {
    buffer_.assign(static_cast<size_t>(-n), 0);
    n = api_.llama_token_to_piece(vocab_, token, buffer_.data(), static_cast<int32_t>(buffer_.size()), 0, true);
  }
  return cache_.emplace(token, std::string(buffer_.data(), static_cast<size_t>(std::max(n, 0)))).first->second;
}

std::string Engine::pieceOf(llama_token token) {
  std::lock_guard lock(mu);
  if (model_ == nullptr) return "";
  pieceCache pieces(*api_, api_->llama_model_get_vocab(model_));
  return pieces(token);
}

base::Result<std::string> Engine::generate(const base::Context& ctx, llama_sampler* grammar, llama_pos start,
                                           int maxTokens, uint64_t seed, float temperature, float minP) {
  const llamaAPI& api = *api_;
  const llama_vocab* vocab = api.llama_model_get_vocab(model_);
  const int32_t vocabSize = api.llama_vocab_n_tokens(vocab);
  std::optional<pcg> generator;
  // Temperature alone decides: at 0 or below no generator is made, whatever the seed.
  if (temperature > 0) generator.emplace(seed);
  pcg* random = generator ? &*generator : nullptr;

  pieceCache piece(api, vocab);
  std::vector<llama_token_data> everything;  // the fallback's whole vocabulary, made on first use
  std::string text;
  llama_pos position = start;

  // Takes the candidates by copy, so the caller's list keeps its logits without the keyword
  // adjustment; the second pick in the fallback depends on that.
  auto adjust = [&](std::vector<llama_token_data> candidates, const keywordProgress& state) {
    if (state.began) {
      for (auto& c : candidates) c.logit += keywordAdjustment(state, text, piece(c.id));
    }
    return candidates;
  };

  for (int step = 0; step < maxTokens; ++step) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    // Index -1 is the last output: the prompt's on the first step, afterwards that of the token
    // decoded in the step before.
    const float* logits = api.llama_get_logits_ith(context_, -1);
    if (logits == nullptr) return base::Failf("could not read the model's output");

    keywordProgress state = keywordsOf(text);
    std::vector<llama_token_data> candidates = topK(logits, static_cast<size_t>(vocabSize), kCandidates);
    if (grammar != nullptr && !candidates.empty()) applyGrammar(api, grammar, candidates);
    std::optional<llama_token> choice = pick(adjust(candidates, state), random, temperature, minP);

    if (!choice && grammar != nullptr) {
      // None of the best survived: let the grammar filter the whole vocabulary.
      everything.resize(static_cast<size_t>(vocabSize));
      for (int32_t t = 0; t < vocabSize; ++t) everything[static_cast<size_t>(t)] = {t, logits[t], 0};
      applyGrammar(api, grammar, everything);
      std::vector<llama_token> allowed;
      std::vector<float> allowedLogits;
      for (const auto& c : everything) {
        if (c.logit != kStruck) {
          allowed.push_back(c.id);
          allowedLogits.push_back(c.logit);
        }
      }
      // The ids returned here are places in allowed, not tokens. With allowed holding 7, 42 and
      // 90, an id of 1 becomes token 42.
      std::vector<llama_token_data> top = topK(allowedLogits, kCandidates);
      for (auto& c : top) c.id = allowed[static_cast<size_t>(c.id)];
      choice = pick(adjust(top, state), random, temperature, minP);
      // When the keyword rule leaves nothing to pick it is dropped for this token, while the
      // grammar still holds.
      if (!choice) choice = pick(top, random, temperature, minP);
    }
    if (!choice) {
      // Last resort: the highest raw logit of all.
      llama_token best = 0;
      for (int32_t t = 0; t < vocabSize; ++t) {
        if (logits[t] > logits[best]) best = t;
      }
      choice = best;
    }

    llama_token token = *choice;
    // The grammar has to follow the chosen token before it can filter the next. If it throws on a
    // refused one, Describe returns an error.
    if (grammar != nullptr) api.llama_sampler_accept(grammar, token);
    if (api.llama_vocab_is_eog(vocab, token)) break;
    text += piece(token);

    // The batch points at token and pos, so both must live until llama_decode returns.
    llama_batch batch = api.llama_batch_get_one(&token, 1);
    llama_pos pos = position;
    batch.pos = &pos;
    // A failed decode ends the reply with the text so far, this token included.
    if (api.llama_decode(context_, batch) != 0) break;
    ++position;
  }
  return base::TrimSpace(text);
}

}  // namespace engine
