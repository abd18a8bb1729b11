#include "portal/signin.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SummaryLines, LabelsNumbersAndTextsInTableOrder) {
  auto lines = portal::summaryLines(R"({"ReferralMembers": "3", "RevenueToDate": 12.5, "Unknown": 7})");
  ASSERT_TRUE(lines) << lines.error().Text();
  EXPECT_EQ(*lines, (std::vector<std::string>{"Total revenue to date: 12.5", "Referral members: 3"}));

  auto all = portal::summaryLines(R"({
    "revenuetodate": 1500000, "RevenueThisMonth": 0.25, "ReferralToDate": null,
    "ReferralThisMonth": true, "ReferralMembers": {"n": 1}, "OutstandingCollaborativeInvitations": [1],
    "AvailableOpportunities": "  many \t open  "})");
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(*all, (std::vector<std::string>{"Total revenue to date: 1.5e+06", "Revenue this month: 0.25",
                                             "Available opportunities: many open"}));
}

TEST(SummaryLines, RefusesWhatIsNoSummary) {
  struct refusal {
    std::string body;
    std::string text;
  };
  std::vector<refusal> cases = {
      {"{}", "no recognized summary fields"},
      {R"({"RevenueToDate": null, "ReferralMembers": false})", "no recognized summary fields"},
      {"null", "portal returned an unsupported account response"},
      {"[1, 2]", "portal returned an unsupported account response"},
      {"\"text\"", "portal returned an unsupported account response"},
      {"not json", "portal returned an unsupported account response"},
  };
  for (const auto& c : cases) {
    auto lines = portal::summaryLines(c.body);
    ASSERT_FALSE(lines) << c.body;
    EXPECT_EQ(lines.error().Text(), c.text) << c.body;
  }
}

TEST(FormatNumber, PrintsTheShortestExactForm) {
  struct number {
    double value;
    std::string text;
  };
  std::vector<number> cases = {
      {0, "0"},           {12.5, "12.5"},          {3, "3"},
      {100000, "100000"}, {999999, "999999"},      {1e6, "1e+06"},
      {1500000, "1.5e+06"}, {1234567, "1.234567e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {0.000123, "0.000123"},  {-42.25, "-42.25"},
      {0.1, "0.1"},       {1.0 / 3, "0.3333333333333333"}, {1e21, "1e+21"},
      {123456.789, "123456.789"}, {1e100, "1e+100"}, {-2.5e-7, "-2.5e-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::formatNumber(c.value), c.text) << c.value;
}

TEST(CleanLines, FoldsCutsAndCounts) {
  std::vector<std::string> in = {"  a \t  b  ", "", "   ", "\u00a0spaced\u2003out\u00a0", std::string(501, 'x'),
                                 std::string(500, 'y')};
  auto out = portal::cleanLines(in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "a b");
  EXPECT_EQ(out[1], "spaced out");
  EXPECT_EQ(out[2], std::string(500, 'x') + "…");
  EXPECT_EQ(out[3], std::string(500, 'y'));

  // Characters, not bytes, are counted.
  std::string wide;
  for (int i = 0; i < 501; ++i) wide += "é";
  std::string cut;
  for (int i = 0; i < 500; ++i) cut += "é";
  EXPECT_EQ(portal::cleanLines({wide}), std::vector<std::string>{cut + "…"});

  std::vector<std::string> many;
  for (int i = 1; i <= 160; ++i) {
    many.push_back(std::to_string(i));
    many.push_back("");
  }
  auto kept = portal::cleanLines(many);
  ASSERT_EQ(kept.size(), 150u);
  EXPECT_EQ(kept.back(), "150");
}

TEST(AllowedURL, OnlyThePortalOverHTTPS) {
  const std::string host = "portal.test:8443";
  struct address {
    std::string url;
    bool allowed;
  };
  std::vector<address> cases = {
      {"https://portal.test:8443/dashboard", true},
      {"https://portal.test:8443", true},
      {"https://portal.test:8443?x=1#y", true},
      {"HTTPS://portal.test:8443/", true},
      {"http://portal.test:8443/dashboard", false},
      {"https://portal.test/dashboard", false},
      {"https://portal.test:8444/", false},
      {"https://evil.test/portal.test:8443", false},
      {"https://user@portal.test:8443/", false},
      {"https://user:pw@portal.test:8443/", false},
      {"https://portal.test:8443.evil.test/", false},
      {"https://portal.test:8443\\@evil.test/", false},
      {"chrome-error://chromewebdata/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::allowedURL(c.url, host), c.allowed) << c.url;
  EXPECT_FALSE(portal::allowedURL("https://x/", ""));
}

TEST(ScriptJSON, EscapesWhatCouldEndAScript) {
  portal::Login login{"a<b>&c", "p\u2028q\u2029r</script>"};
  std::string text = portal::scriptJSON(portal::loginJSON(login));
  EXPECT_EQ(text,
            R"({"username":"a\u003cb\u003e\u0026c","password":"p\u2028q\u2029r\u003c/script\u003e"})");
  auto back = base::Parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(portal::loginFromJSON(*back), login);
  // The fill script carries the login only in that form.
  std::string fill = portal::loginFillScript("portal.test", login);
  EXPECT_NE(fill.find(text), std::string::npos);
  EXPECT_EQ(fill.find("</script>"), std::string::npos);
}

TEST(LoginRecord, ReadsKeysInAnyCase) {
  auto value = base::Parse(R"({"UserName": "ann", "PASSWORD": "pw", "extra": 1})");
  ASSERT_TRUE(value);
  portal::Login login = portal::loginFromJSON(*value);
  EXPECT_EQ(login, (portal::Login{"ann", "pw"}));
  EXPECT_FALSE(login.Empty());
  EXPECT_TRUE((portal::Login{"ann", ""}).Empty());
  EXPECT_TRUE((portal::Login{"", "pw"}).Empty());
  EXPECT_EQ(portal::loginFromJSON(*base::Parse(R"({"username": 5})")), portal::Login{});
  EXPECT_EQ(base::Compact(portal::loginJSON({"ann", "pw"})), R"({"username":"ann","password":"pw"})");
}

}  // namespace
