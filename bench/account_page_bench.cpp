// The Account page in the headless toolkit with every card filled (the
// earnings tiles and twelve bars, the donut, both limit meters): the CPU
// time to build one frame (account_frame_ms).
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "page_frames.hpp"

namespace {

using benchsupport::tempHome;

// frameMs fills the app's fields by hand, so each text passed to pageFrameMs at the end has to
// agree with a value set above it.
double frameMs() {
  ui::Application application({.headless = true});
  fernquill::app a;
  a.newShell();
  a.window = a.shell->window();
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.signIn.snapshot.CapturedAt = base::Time::Now();
  // Each line is a label, a colon and a plain number. The 1284.5 here returns as "$1,284.50" in
  // the list at the end, so change both together.
  a.signIn.snapshot.Lines = {"Total revenue to date: 1284.5",   "Revenue this month: 96.25",
                             "Referral revenue to date: 40",    "Referral revenue this month: 0",
                             "Referral members: 3",             "Outstanding collaborative invitations: 1",
                             "Available opportunities: 7"};
  a.syncShell();
  // Everything is loaded: nothing is asked of the portal while measuring.
  auto now = a.clock->Now();
  a.stats.at = now;
  a.stats.loaded = true;
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  // As 5 and 12 share no factor, (i * 5) % 12 takes each value from 0 to 11 once, giving twelve
  // different amounts: 60.0 for January, 128.5 for February, at most 210.7.
  for (int i = 0; i < 12; ++i) {
    a.stats.earnings.push_back({fmt::format("{} 2026", months[i]), 60.0 + 13.7 * ((i * 5) % 12)});
  }
  a.stats.counts = std::map<std::string, int64_t>{{"online", 22}, {"pending", 12}, {"pending review", 5},
                                                  {"ready", 4}, {"offline", 6}, {"exception", 4},
                                                  {"rejected by BB reviewers", 5}, {"rejected by agencies", 4}};
  a.countAt = now;
  // These return as "43 / 50" and "58 / 200" in the expected texts; the limits aren't set here.
  a.uploadCount = portal::UploadCount{.Week = 43, .Month = 58};
  a.summaryTried = true;
  a.page = "Account";
  auto w = a.shell->window();
  w->Resize(1240, 1400);
  return benchsupport::pageFrameMs(*w, "bench_account_page",
                                   {"Earnings per month, last 12 months", "Submitted footage by status",
                                    "This week: 43 / 50 (warning)", "This month: 58 / 200 (normal)",
                                    "Total to date: $1,284.50"});
}

}  // namespace

// The home is switched before frameMs builds the app, so paths taken from HOME or XDG already lead
// to the temporary folder.
int main() {
  std::string home = tempHome();
  fmt::print("account_frame_ms: {:.3f}\n", frameMs());
  std::error_code ec;
  // With an error code given, a failed removal doesn't throw once the figure is printed.
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
