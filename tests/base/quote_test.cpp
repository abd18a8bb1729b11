/*
 * Runs a table of raw byte strings through Quote and compares each result with the exact quoted
 * text, so every case pins one escaping rule.
 */
#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quote, Escapes) {
  struct Case {
    // The nul case passes its length, 5, because a string built from the bare pointer would end
    // before the zero byte.
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"slog3", R"("slog3")"},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"tab\there\nline", R"("tab\there\nline")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},  // printable stays
      {"\xe2\x80\x8b", R"("\u200b")"},                                  // zero-width space (Cf)
      {"\xc2\xa0", R"("\u00a0")"},                                      // no-break space (Zs)
      {"bad\xff", R"("bad\xff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (Cf)
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace base
