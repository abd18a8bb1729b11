/*
 * Checks that an error keeps its text, kind and typed detail while callers wrap it. Wrap puts new
 * text in front and keeps the old error as the cause; Is and As then search that chain, so a
 * caller can ask about the root without knowing how often it was wrapped.
 */
#include <gtest/gtest.h>

#include "base/context.hpp"
#include "base/error.hpp"

namespace {

const base::ErrorKind kTestKind{"test"};

struct retryDetail {
  int seconds;
};

TEST(Error, WrapKeepsCauseTextAndKind) {
  base::Error root = base::Error("ffprobe exited", &base::kNoTools);
  base::Error wrapped = base::Error::Wrap("could not read the video", root);
  // Only the innermost error was given a kind, yet Is finds it two wraps further out.
  base::Error outer = base::Error::Wrap("import", wrapped);
  EXPECT_EQ(outer.Text(), "import: could not read the video: ffprobe exited");
  EXPECT_TRUE(outer.Is(base::kNoTools));
  EXPECT_FALSE(outer.Is(base::kCanceled));
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Text(), "could not read the video: ffprobe exited");
}

TEST(Error, AsFindsDetailThroughChain) {
  base::Error limited = base::Error("too many requests", &kTestKind).WithDetail(retryDetail{30});
  base::Error outer = base::Error::Wrap("list footage", limited);
  const retryDetail* d = outer.As<retryDetail>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->seconds, 30);
  EXPECT_EQ(base::Error("plain").As<retryDetail>(), nullptr);
}

TEST(Error, ResultCarriesErrors) {
  // The return type is spelled out because the two returns have different types, an error and an
  // int.
  auto half = [](int n) -> base::Result<int> {
    if (n % 2) return base::Failf("{} is odd", n);
    return n / 2;
  };
  EXPECT_EQ(half(4).value(), 2);
  ASSERT_FALSE(half(3));
  EXPECT_EQ(half(3).error().Text(), "3 is odd");
}

TEST(Error, CanceledAndDeadlineAreDistinct) {
  EXPECT_TRUE(base::CanceledError().Is(base::kCanceled));
  EXPECT_FALSE(base::CanceledError().Is(base::kDeadline));
  EXPECT_TRUE(base::DeadlineError().Is(base::kDeadline));
  // IsCanceled also accepts a deadline, which Is(kCanceled) does not.
  EXPECT_TRUE(base::IsCanceled(base::Error::Wrap("render", base::DeadlineError())));
}

TEST(Error, FormatsWithFmt) {
  EXPECT_EQ(fmt::format("x: {}", base::Error("boom")), "x: boom");
  EXPECT_EQ(base::ErrnoError("open drafts.json", ENOENT).Text(), "open drafts.json: no such file or directory");
}

}  // namespace
