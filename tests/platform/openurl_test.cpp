/*
 * Checks which addresses the platform layer agrees to open and which command line it builds for a
 * file dialog. AllowedURL is tried on a table of addresses, then OpenURL on one refused address
 * for its error text. dialogArgs returns its argument list as plain strings, so the dialog tests
 * compare whole lists, order included, without showing a window.
 */
#include <gtest/gtest.h>

#include "platform/dialogs.hpp"
#include "platform/openurl.hpp"

namespace {

TEST(OpenURL, OnlyWebAndFileLinks) {
  struct c {
    const char* url;
    bool ok;
  };
  for (const c& t : std::vector<c>{{"https://ruvirive.example/legal-forms", true},
                                   {"HTTP://example.com", true},
                                   {"file:///home/u/.local/share/fernquill/clips/abc", true},
                                   {"javascript:alert(1)", false},
                                   {"mailto:someone@example.com", false},
                                   {"ftp://example.com", false},
                                   {"--help", false},
                                   {"-http://x", false},
                                   {"/etc/passwd", false},
                                   {"https", false},
                                   {":https://x", false},
                                   {"", false}}) {
    EXPECT_EQ(platform::AllowedURL(t.url), t.ok) << t.url;
  }
  auto refused = platform::OpenURL("javascript:alert(1)");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("only http, https and file"), std::string::npos);
}

TEST(Dialogs, ZenityArguments) {
  platform::DialogOptions open;
  open.title = "Import footage";
  open.filters = {{"Video files", {"*.mp4", "*.mov"}}};
  open.folder = "/home/u/Videos";
  // The folder gains a trailing slash because zenity would otherwise take "Videos" as a file to
  // preselect. Newline separates the chosen paths, as zenity's default "|" is more likely inside a
  // file name.
  EXPECT_EQ(platform::dialogArgs(open, false),
            (std::vector<std::string>{"zenity", "--file-selection", "--multiple", "--separator=\n",
                                      "--title=Import footage", "--filename=/home/u/Videos/",
                                      "--file-filter=Video files | *.mp4 *.mov"}));
  platform::DialogOptions save;
  save.defaultName = "metadata.xlsx";
  save.folder = "/tmp";
  // With true as second argument the folder and default name are joined into one --filename. The
  // unset title adds no argument.
  EXPECT_EQ(platform::dialogArgs(save, true),
            (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=/tmp/metadata.xlsx"}));
  platform::DialogOptions one;
  one.title = "Choose a signed release";
  one.single = true;
  // single drops --multiple together with its --separator.
  EXPECT_EQ(platform::dialogArgs(one, false),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=Choose a signed release"}));
}

}  // namespace
