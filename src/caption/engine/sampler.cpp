/*
 * Cuts a step's logits down to a short sorted list, weighs candidates against the keywords a reply
 * already holds, and chooses one token. The caller joins these steps: keywordAdjustment only
 * returns a change for a logit, and pick works on the logits it is given. A logit of negative
 * infinity marks a forbidden token, which pick leaves out. Only the generator carries state from
 * one call to the next.
 */
#include "caption/engine/sampler.hpp"

#include <cmath>
#include <limits>

#include "base/unicode.hpp"

namespace engine {

std::vector<llama_token_data> topK(const float* logits, size_t n, int k) {
  std::vector<llama_token_data> held;
  if (k <= 0) return held;
  held.reserve(static_cast<size_t>(k) + 1);
  for (size_t i = 0; i < n; ++i) {
    float x = logits[i];
    if (held.size() == static_cast<size_t>(k) && !(x > held.back().logit)) continue;
    // The first place whose logit is lower than x.
    size_t lo = 0, hi = held.size();
    // held runs from high to low, and an equal logit sends the search to the right, so the new
    // entry lands behind its equals. With 5, 3, 3, 1 held and x = 3, lo ends at 3.
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (held[mid].logit < x) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    held.insert(held.begin() + static_cast<std::ptrdiff_t>(lo), llama_token_data{static_cast<llama_token>(i), x, 0});
    if (held.size() > static_cast<size_t>(k)) held.pop_back();
  }
  return held;
}

keywordProgress keywordsOf(std::string_view text) {
  keywordProgress p;
  size_t key = text.find(kKeywordsKey);
  if (key == std::string_view::npos) return p;
  size_t open = text.find('[', key + kKeywordsKey.size());
  if (open == std::string_view::npos) return p;
  std::string_view rest = text.substr(open + 1);
  // Split at every double quote: the parts at odd places are quoted texts.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t q = rest.find('"'); q != std::string_view::npos; q = rest.find('"', start)) {
    parts.push_back(rest.substr(start, q - start));
    start = q + 1;
  }
  parts.push_back(rest.substr(start));
  for (size_t i = 1; i < parts.size(); i += 2) {
    // With an odd number of quotes the last part falls at an odd place. After the bracket, the
    // text "Dog", "sn splits into an empty part, Dog, the comma with its space, and sn: dog is
    // completed and sn is unfinished.
    if (i == parts.size() - 1) {
      p.quoteOpen = true;
      p.unfinished = std::string(parts[i]);
    } else {
      p.completed.push_back(normKeyword(parts[i]));
    }
  }
  p.began = true;
  return p;
}

std::string normKeyword(std::string_view text) { return base::ToLower(base::TrimSpace(text)); }

float keywordAdjustment(const keywordProgress& before, std::string_view text, std::string_view piece) {
  if (!before.began || piece.empty()) return 0;
  std::string next(text);
  next += piece;
  keywordProgress after = keywordsOf(next);
  // The count grows only when the piece closes a quote, so other pieces skip the comparison.
  // Comparing all pairs also covers a piece that closes two keywords at once.
  if (after.completed.size() > before.completed.size()) {
    for (size_t i = 0; i < after.completed.size(); ++i) {
      for (size_t j = i + 1; j < after.completed.size(); ++j) {
        if (after.completed[i] == after.completed[j]) return -std::numeric_limits<float>::infinity();
      }
    }
  }
  // The penalty falls only on a keyword's first characters. With "dog sled" completed, a piece
  // that opens a quote and writes do gets -2.5, but a g after that gets 0, because do was already
  // there.
  if (!after.quoteOpen || (before.quoteOpen && !before.unfinished.empty())) return 0;
  std::string s = normKeyword(after.unfinished);
  if (s.empty()) return 0;
  for (const auto& k : after.completed) {
    if (k.size() >= s.size() && k.compare(0, s.size(), s) == 0) return kPrefixPenalty;
  }
  return 0;
}

namespace {

// The 128-bit PCG multiplier and increment, and the DXSM multiplier.
constexpr uint64_t kMulHi = 2549297995355413924ULL, kMulLo = 4865540595714422341ULL;
constexpr uint64_t kIncHi = 6364136223846793005ULL, kIncLo = 1442695040888963407ULL;
constexpr uint64_t kDXSM = 0xda942042e4dd58b5ULL;
constexpr uint64_t kSeedMix = 0x9e3779b97f4a7c15ULL;

}  // namespace

pcg::pcg(uint64_t seed) : hi_(seed), lo_(seed ^ kSeedMix) {}

uint64_t pcg::next() {
  using u128 = unsigned __int128;
  u128 state = (static_cast<u128>(hi_) << 64) | lo_;
  u128 mul = (static_cast<u128>(kMulHi) << 64) | kMulLo;
  u128 inc = (static_cast<u128>(kIncHi) << 64) | kIncLo;
  state = state * mul + inc;
  hi_ = static_cast<uint64_t>(state >> 64);
  lo_ = static_cast<uint64_t>(state);
  uint64_t hi = hi_;
  hi ^= hi >> 32;
  hi *= kDXSM;
  hi ^= hi >> 48;
  hi *= lo_ | 1;
  return hi;
}

std::optional<llama_token> pick(const std::vector<llama_token_data>& candidates, pcg* generator, float temperature,
                                float minP) {
  const llama_token_data* best = nullptr;
  for (const auto& c : candidates) {
    if (std::isinf(c.logit) && c.logit < 0) continue;
    if (best == nullptr || c.logit > best->logit) best = &c;
  }
  if (best == nullptr) return std::nullopt;
  if (temperature <= 0 || generator == nullptr) return best->id;

  // Adding ln(min-p) to the best logit sets the cut: with 0.1 and a best of 10, other candidates
  // below about 7.7 drop out, whatever the temperature.
  double threshold = minP > 0 ? std::log(static_cast<double>(minP)) + best->logit
                              : -std::numeric_limits<double>::infinity();
  struct kept {
    llama_token id;
    double weight;
  };
  std::vector<kept> pool;
  pool.reserve(candidates.size());
  double sum = 0;
  for (const auto& c : candidates) {
    if (std::isinf(c.logit) && c.logit < 0) continue;
    if (&c != best && c.logit < threshold) continue;
    float diff = c.logit - best->logit;
    double w = &c == best ? 1.0 : std::exp(static_cast<double>(diff) / static_cast<double>(temperature));
    pool.push_back({c.id, w});
    sum += w;
  }
  double u = static_cast<double>(generator->next() & ((uint64_t{1} << 53) - 1)) / 9007199254740992.0;
  double r = u * sum;
  for (const auto& k : pool) {
    r -= k.weight;
    if (r <= 0) return k.id;
  }
  // Rounding can leave r just above zero after the last weight. The pool holds at least the best
  // candidate, so back() is valid.
  return pool.back().id;
}

}  // namespace engine
