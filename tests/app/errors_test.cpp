// Error wording.
#include "app/errors.hpp"

#include <gtest/gtest.h>

namespace {

using fernquill::plainError;
using fernquill::upperFirst;

const std::string cantReach = "Can't reach RuvirIve. Check your internet connection and try again.";
const std::string cantReachLower = "can't reach RuvirIve. Check your internet connection and try again.";

TEST(PlainError, Cases) {
  struct tc {
    std::string in, want;
  };
  const std::vector<tc> cases = {
      // A method-and-URL part at the start goes; the message gets a capital.
      {R"(Get "https://ruvirive.example/api/x": portal answered 502 Bad Gateway)", "Portal answered 502 Bad Gateway"},
      {R"(Post "https://h/p": EOF)", "EOF"},
      // In the middle only the method and URL go, no capital.
      {R"(could not list clips: Get "https://h/p": portal answered 500)", "could not list clips: portal answered 500"},
      // Network failures.
      {R"(could not upload: Put "https://h/p": dial tcp: lookup h: no such host)", "could not upload: " + cantReachLower},
      {"i/o timeout", cantReach},
      {"could not save: read tcp 1.2.3.4:5->6.7.8.9:443: connection reset by peer", "could not save: read tcp 1.2.3.4:5->6.7.8.9:443: " + cantReachLower},
      {"read: connection reset by peer", "read: " + cantReachLower},
      {"connection reset by peer", cantReach},
      // Two phrases: the head ends before the earlier one.
      {"could not sign in: dial tcp 1.2.3.4:443: connect: connection refused", "could not sign in: " + cantReachLower},
      // No ": " before the earliest phrase.
      {"dial tcp 1.2.3.4:443: i/o timeout", cantReach},
      // Upper-case phrases count too.
      {"could not load: Unexpected EOF", "could not load: " + cantReachLower},
      // A middle method-and-URL part keeps the text before it as the head.
      {R"(step one: step two: Get "https://h/p": a: b: context deadline exceeded)", "step one: step two: " + cantReachLower},
      // Neither: unchanged, not capitalised.
      {"could not read the video: exit status 1", "could not read the video: exit status 1"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(plainError(c.in), c.want) << c.in;
}

TEST(PlainError, EveryNetworkPhrase) {
  for (std::string phrase : {"no such host", "dial tcp", "connection refused", "connection reset", "network is unreachable",
                             "i/o timeout", "tls handshake timeout", "context deadline exceeded",
                             "client.timeout exceeded", "server misbehaving", "unexpected eof"}) {
    EXPECT_EQ(plainError(phrase), cantReach) << phrase;
    EXPECT_EQ(plainError("could not fetch: x " + phrase + " y"), "could not fetch: " + cantReachLower) << phrase;
  }
  // Near misses are no network failure.
  EXPECT_EQ(plainError("connection was refused"), "connection was refused");
  EXPECT_EQ(plainError("dial-tcp failed"), "dial-tcp failed");
}

TEST(PlainError, ErrorValue) {
  auto err = base::Error::Wrap("could not upload", base::Error("i/o timeout"));
  EXPECT_EQ(fernquill::plainErr(err), "could not upload: " + cantReachLower);
}

TEST(UpperFirst, Cases) {
  EXPECT_EQ(upperFirst(""), "");
  EXPECT_EQ(upperFirst("eof"), "Eof");
  EXPECT_EQ(upperFirst("Already"), "Already");
  EXPECT_EQ(upperFirst("élan vital"), "Élan vital");
  EXPECT_EQ(upperFirst("ɐbc"), "Ɐbc");  // two bytes become three
  EXPECT_EQ(upperFirst("1 clip"), "1 clip");
}

}  // namespace
