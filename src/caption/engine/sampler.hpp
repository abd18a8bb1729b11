// The step functions of constrained generation: the top candidates of a
// step, the keyword rule that keeps a reply from repeating a keyword, and
// the choice of one token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <llama.h>

namespace engine {

// Candidates per generation step.
inline constexpr int kCandidates = 64;
// Logit change for a keyword that begins like a completed one.
inline constexpr float kPrefixPenalty = -2.5f;
// The text that opens the keyword list of a reply.
inline constexpr std::string_view kKeywordsKey = "\"keywords\":";

// topK keeps the k highest logits, highest first; equal logits keep token
// order, and an equal logit never displaces a held one.
std::vector<llama_token_data> topK(const float* logits, size_t n, int k);
inline std::vector<llama_token_data> topK(const std::vector<float>& logits, int k) {
  return topK(logits.data(), logits.size(), k);
}

// keywordProgress is how far a reply has written its keyword list.
struct keywordProgress {
  bool began = false;                  // the reply has reached its keyword list
  std::vector<std::string> completed;  // keywords closed so far, normalised, in order
  bool quoteOpen = false;              // a keyword's quotes are open
  std::string unfinished;              // the open keyword so far, as written
};

keywordProgress keywordsOf(std::string_view text);
// normKeyword trims white space and lower-cases every letter.
std::string normKeyword(std::string_view text);
// keywordAdjustment is the change to a candidate's logit when its piece
// follows the reply text: −∞ when it would close a repeated keyword, −2.5
// when it starts a keyword the way a completed one begins, else 0.
float keywordAdjustment(const keywordProgress& before, std::string_view text, std::string_view piece);

// pcg is a PCG generator with 128 bits of state and DXSM output.
class pcg {
 public:
  explicit pcg(uint64_t seed);
  uint64_t next();

 private:
  uint64_t hi_, lo_;
};

// pick chooses a token: the best candidate when the temperature is 0 or
// there is no generator, else a draw by temperature among the candidates
// within min-p of the best. Nothing when no candidate has a finite logit.
std::optional<llama_token> pick(const std::vector<llama_token_data>& candidates, pcg* generator, float temperature,
                                float minP);

}  // namespace engine
