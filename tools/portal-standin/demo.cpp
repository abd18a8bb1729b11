// The demo fixture's footage: a few hundred varied clips of the demo member,
// their times counted back from now, its earnings, and bulk Workspace loads.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/process.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// Makes up footage and earnings as JSON in the portal's form. item fills in a complete default
// clip, and demoFootage and bulkWorkspace then overwrite members to put clips into particular
// states; demoEarnings does the same kind of work for monthly sums. Variety comes from a hash of
// the clip's id and from rng, which is seeded with set values, so draws repeat from run to run.
// The draws are taken in sequence, so adding or removing one shifts those after it in the same
// function. resolveTimes is separate and rewrites time placeholders in a given JSON tree in place.
struct subject {
  const char* title;
  const char* description;
  const char* keywords;
  int category;
  const char* country;
};

// The loops below pick from these 24 rows by stepping with a stride and wrapping round. Strides 5,
// 7 and 11 share no factor with 24, so they would visit every row before repeating one; changing
// the number of rows can break that and also changes which clip gets which subject.
const subject kSubjects[] = {
    {"Aerial view of a fjord at sunrise", "Drone flight over a calm fjord as morning mist lifts off the water.",
     "fjord, aerial, drone, sunrise, mist, mountains, water, landscape, nature, scandinavia", 11, "Norway"},
    {"Tram passing through old town street", "A yellow tram climbs a narrow cobbled street between tiled houses.",
     "tram, street, old town, cobblestone, transport, city, europe, travel, tiles, urban", 19, "Portugal"},
    {"Barista pouring latte art", "Close-up of a barista pouring steamed milk into a cup to draw a leaf.",
     "coffee, latte, barista, cafe, milk, cup, drink, close-up, hands, morning", 7, "Italy"},
    {"Waves breaking on volcanic beach", "Slow motion waves wash over black sand under a grey sky.",
     "waves, beach, black sand, ocean, slow motion, coast, water, iceland, nature, sea", 11, "Iceland"},
    {"Night traffic time lapse on highway", "Light trails of cars on a curved highway at dusk, seen from a bridge.",
     "time lapse, traffic, night, highway, light trails, cars, city, dusk, motion, transport", 18, "Germany"},
    {"Woman hiking on mountain ridge", "A hiker with a red backpack walks along a grassy ridge above the clouds.",
     "hiking, woman, mountain, ridge, backpack, adventure, clouds, outdoors, summer, travel", 16, "Switzerland"},
    {"Steam rising from hot spring", "Steam drifts over a turquoise hot spring surrounded by snow.",
     "hot spring, steam, snow, winter, turquoise, geothermal, nature, water, cold, landscape", 11, "Japan"},
    {"Market stall with fresh vegetables", "Crates of tomatoes, peppers and herbs at a busy morning market.",
     "market, vegetables, tomatoes, peppers, fresh, food, stall, organic, shopping, produce", 6, "Spain"},
    {"Fishing boats in harbour at dawn", "Small wooden fishing boats rock gently in a quiet harbour at first light.",
     "fishing boats, harbour, dawn, boats, sea, village, coast, morning, calm, reflection", 9, "Greece"},
    {"Hands typing on laptop keyboard", "Close-up of hands typing on a laptop on a wooden desk by a window.",
     "laptop, typing, hands, keyboard, work, office, technology, business, desk, computer", 5, "Netherlands"},
    {"Lavender field swaying in wind", "Rows of purple lavender move in a warm summer breeze at golden hour.",
     "lavender, field, purple, summer, flowers, golden hour, provence, wind, agriculture, nature", 11, "France"},
    {"Snowy pine forest from above", "Top-down drone shot of snow-covered pine trees and a winding trail.",
     "forest, snow, pine, aerial, top-down, winter, trees, drone, trail, cold", 11, "Finland"},
    {"Chef plating a dessert", "A chef arranges berries and cream on a dark plate in a restaurant kitchen.",
     "chef, dessert, plating, kitchen, restaurant, berries, cream, food, cooking, gourmet", 6, "France"},
    {"Rain on a window at night", "Raindrops run down a window with blurred city lights behind.",
     "rain, window, night, drops, bokeh, city lights, weather, mood, glass, background", 2, "United Kingdom"},
    {"Desert dunes at golden hour", "Wind carries sand over the crest of a tall dune as the sun sets.",
     "desert, dunes, sand, sunset, golden hour, wind, sahara, landscape, heat, travel", 20, "Morocco"},
    {"Cyclist riding through city park", "A cyclist rides past autumn trees on a path through a city park.",
     "cyclist, bicycle, park, autumn, city, cycling, sport, trees, lifestyle, commute", 16, "Denmark"},
    {"Waterfall in tropical rainforest", "A tall waterfall drops into a green pool surrounded by ferns.",
     "waterfall, rainforest, tropical, jungle, green, water, ferns, nature, pool, travel", 11, "Costa Rica"},
    {"Lighthouse under stormy sky", "Dark clouds pass over a white lighthouse on a rocky headland.",
     "lighthouse, storm, clouds, coast, rocks, sea, weather, dramatic, headland, maritime", 9, "Ireland"},
    {"Honeybee on sunflower", "Macro shot of a honeybee collecting pollen on a sunflower.",
     "bee, honeybee, sunflower, macro, pollen, insect, summer, flower, nature, close-up", 1, "Austria"},
    {"Skyline reflected in river at dusk", "City towers light up and reflect in a slow river at blue hour.",
     "skyline, river, reflection, dusk, blue hour, city, towers, urban, lights, water", 9, "Canada"},
    {"Potter shaping clay on wheel", "Wet hands shape a clay bowl on a spinning potter's wheel.",
     "pottery, clay, wheel, hands, craft, artisan, bowl, workshop, handmade, ceramics", 3, "Mexico"},
    {"Horses grazing in misty meadow", "Two horses graze in a meadow as fog rolls over the hills.",
     "horses, meadow, mist, fog, grazing, animals, countryside, morning, farm, hills", 1, "Ireland"},
    {"Train crossing stone viaduct", "A red train crosses a curved stone viaduct in a green valley.",
     "train, viaduct, railway, valley, transport, travel, bridge, mountains, scenic, journey", 19, "Switzerland"},
    {"Northern lights over frozen lake", "Green aurora ripples over a frozen lake under a starry sky.",
     "northern lights, aurora, night, stars, lake, winter, sky, arctic, frozen, nature", 11, "Norway"},
};

// Used in rotation, so an empty name gives every clip at index 3 or 5 of a round of six no batch.
const char* kBatches[] = {"Norway spring 2025", "Lisbon streets", "Kitchen stories", "", "Coastlines", ""};

// Each pattern takes exactly one integer. The width pads but doesn't cut: 139 in the fourth gives
// "GH010139.MP4", and 1000 in the third simply makes the name a digit longer.
const char* kFileNames[] = {"DJI_{:04d}.MP4", "C{:04d}.MP4", "A001C{:03d}_R1VX.mov", "GH01{:04d}.MP4",
                            "IMG_{:04d}.MOV"};

// The SplitMix64 generator: the state is a plain counter moved by a constant, and the output is a
// scrambled copy of it. Equal seeds give equal sequences on any platform, which the standard
// library's distributions don't promise.
struct rng {
  uint64_t s;
  uint64_t next() {
    s += 0x9E3779B97F4A7C15ULL;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be above zero, as the remainder by zero is undefined.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Days are cut to whole seconds before being scaled to nanoseconds: 1.5 days is 129600 seconds.
// The nanoseconds of now are then cleared so the time falls on a full second.
std::string at(base::Time now, double daysAgo) {
  base::Time t = now.Add(-std::chrono::nanoseconds(static_cast<int64_t>(daysAgo * 86400.0) * 1'000'000'000));
  t.nanos = 0;
  return base::FormatRFC3339(t);
}

std::string dayOf(base::Time now, double daysAgo) {
  return base::FormatDate(now.Add(-std::chrono::nanoseconds(static_cast<int64_t>(daysAgo * 86400.0) * 1'000'000'000)));
}

// A share or rating of 0 is left out of the object altogether, so a reader sees a missing member
// and not a zero.
base::ojson member(std::string id, std::string name, int share = 0, double rating = 0) {
  base::ojson m = {{"id", std::move(id)}, {"fullName", std::move(name)}};
  if (share) m["collabShare"] = share;
  if (rating) m["rating"] = rating;
  return m;
}

// item is one portal footage item with every member the client reads and
// a few it does not.
base::ojson item(const std::string& id, const std::string& owner, const std::string& ownerName, const subject& sub,
                 const std::string& fileName, base::Time now, double createdDaysAgo) {
  // Everything that varies by clip here comes from the id's hash and not from rng, so adding such
  // a member doesn't disturb the draws of the callers.
  uint64_t h = hashOf(id);
  // The defaults describe an unsubmitted clip that its owner holds in full and may delete. Callers
  // overwrite what differs, so a new default reaches every clip the file makes. The hash gives a
  // duration of 8 to 32, a folder of 2024 to 2026 and a shooting day 20 to 59 days before
  // creation; the update time, at 0.9 of the clip's age, falls after creation.
  return base::ojson{
      {"footageId", id},
      {"footageTitle", sub.title},
      {"originalFileName", fileName},
      {"description", sub.description},
      {"keywords", sub.keywords},
      {"batchName", nullptr},
      {"transitionStatus", "uploaded"},
      {"approvalStatus", nullptr},
      {"submissionDate", nullptr},
      {"createdAt", at(now, createdDaysAgo)},
      {"updatedAt", at(now, createdDaysAgo * 0.9)},
      {"shootingDate", dayOf(now, createdDaysAgo + 20 + static_cast<double>(h % 40))},
      {"shootingLocation", sub.country},
      {"ownerFullName", ownerName},
      {"ownership", 100},
      {"editorial", false},
      {"editorialText", nullptr},
      {"editorialCity", nullptr},
      {"editorialState", nullptr},
      {"editorialCountry", nullptr},
      {"editorialDate", nullptr},
      {"canDelete", true},
      {"categoryId", sub.category},
      {"secondaryCategoryId", 0},
      {"sharers", base::ojson::array()},
      {"curators", base::ojson::array()},
      {"projectId", nullptr},
      {"curationStatus", nullptr},
      {"noteToOwner", nullptr},
      {"thumbnail", fmt::format("thumbs/{}/{}_320.jpg", h % 97, id)},
      {"folder", static_cast<int64_t>(2024 + h % 3)},
      {"unavailableContent", false},
      {"duration", 8 + static_cast<int64_t>(h % 25)},
      {"resolution", h % 3 == 0 ? "1920x1080" : "3840x2160"},
      {"frameRate", h % 2 ? 25 : 29.97},
      {"fileSize", static_cast<int64_t>(120'000'000 + h % 900'000'000)},
      {"price", nullptr},
      {"memberId", owner},
      {"uploadedBy", owner},
      {"ownerId", owner},
      {"stage", "workspace"},
  };
}

// Takes one draw for the pattern; n supplies the number. fmt::runtime is needed because the
// pattern is chosen while running and can't be checked at compile time.
std::string fileName(rng& r, int n) {
  return fmt::format(fmt::runtime(kFileNames[r.below(std::size(kFileNames))]), n);
}

}  // namespace

// demoFootage lays down the built-in fixture's footage, its times counted
// back from now (the early uploads aside, which are fixed days before the
// portal's 2025 limit change).
std::vector<base::ojson> demoFootage(base::Time now) {
  std::vector<base::ojson> out;
  rng r{20250415};
  const std::string demo = "M10482", demoName = "Dana Moreau";
  const size_t nSubjects = std::size(kSubjects);

  // Submitted clips of demo: 60 over the eight statuses, newest first.
  const std::pair<const char*, int> statuses[] = {
      {"online", 20},  {"pending", 8},  {"pending review", 7}, {"ready", 6}, {"rejected by BB reviewers", 5},
      {"offline", 5}, {"exception", 5}, {"rejected by agencies", 4}};
  std::vector<std::string> order;
  for (const auto& [status, n] : statuses) {
    for (int i = 0; i < n; i++) order.push_back(status);
  }
  // Spread the statuses over time.
  for (size_t i = order.size() - 1; i > 0; i--) std::swap(order[i], order[static_cast<size_t>(r.below(static_cast<int>(i + 1)))]);
  for (size_t i = 0; i < order.size(); i++) {
    const subject& sub = kSubjects[(i * 7) % nSubjects];
    // The groups keep to separate id ranges: 7200010 for early uploads, 7301100 here, 7400200 for
    // the Workspace, 7500300 and 7600400 for other members, and a leading 8 for bulk clips. Longer
    // loops must not run into the next range.
    std::string id = std::to_string(7301100 + i);
    // The step of 2.9 days is larger than the draw's most, 1.9, so clips stay in order from newest
    // to oldest. Clip 0 is 1.5 to 3.4 days old and clip 59 is 172.6 to 174.5.
    double created = 1.5 + static_cast<double>(i) * 2.9 + r.below(20) / 10.0;
    auto it = item(id, demo, demoName, sub, fileName(r, 100 + static_cast<int>(i) * 13), now, created);
    it["stage"] = "submitted";
    it["transitionStatus"] = order[i];
    // Derived from the status so the two agree: "online" is approved, both "rejected by" forms are
    // rejected, and the rest, "offline" and "exception" included, are pending.
    it["approvalStatus"] = order[i] == "online" ? "approved" : order[i].starts_with("rejected") ? "rejected" : "pending";
    // 0.6 days after creation; the youngest clip is at least 1.5 days old, so this is never in the
    // future.
    it["submissionDate"] = at(now, created - 0.6);
    it["batchName"] = kBatches[i % std::size(kBatches)];
    it["canDelete"] = false;
    if (i % 9 == 4) it["secondaryCategoryId"] = 20;
    if (i % 11 == 3) it["keywords"] = "";  // the portal has none for this clip
    if (i % 13 == 6) {
      it["editorial"] = true;
      it["editorialText"] = "Commuters crowd the platform during the morning rush.";
      it["editorialCity"] = "Lisbon";
      it["editorialState"] = nullptr;
      it["editorialCountry"] = "Portugal";
      it["editorialDate"] = dayOf(now, created + 3);
    }
    // The rule above picks 6, 19, 32, 45 and 58, so 17 isn't among them and its city, state and
    // country keep the null from item.
    if (i == 17) {
      // An editorial clip with a date but no place.
      it["editorial"] = true;
      it["editorialText"] = "Crowds gather for the harbour festival fireworks.";
      it["editorialDate"] = dayOf(now, created + 2);
    }
    if (i == 5) it["thumbnailKind"] = "flat";
    if (i == 8) it["thumbnailKind"] = "broken";
    // Replaces the good date set above, so a reader meets text that can't be parsed as a time.
    if (i == 21) it["submissionDate"] = "not a date";
    // A clip that is submitted but has no shooting date.
    if (i == 22) it["shootingDate"] = nullptr;
    // A share that isn't a whole number. The sharer rule below takes indexes ending in 5, so it
    // doesn't overwrite this one.
    if (i == 23) it["ownership"] = 99.9;
    // Clips 5, 15, 25, 35, 45 and 55. The sharer's 20 and the owner's 80 must add up to 100.
    if (i % 10 == 5) {
      it["sharers"] = base::ojson::array({member("M20931", "Tomás Aalto", 20, 4.6)});
      it["ownership"] = 80;
    }
    // Nine clips get the note, five rejected by reviewers and four by agencies; which ones they
    // are depends on the shuffle.
    if (order[i].starts_with("rejected")) it["noteToOwner"] = "Visible logo on the boat at 00:04. Please remove it or mark the clip editorial.";
    out.push_back(std::move(it));
  }
  // Two early uploads, before the portal's limit change.
  for (int i = 0; i < 2; i++) {
    const subject& sub = kSubjects[(i * 5 + 3) % nSubjects];
    base::Time created = i == 0 ? base::Time::Date(2024, 11, 3).Add(std::chrono::hours(10))
                                : base::Time::Date(2025, 2, 20).Add(std::chrono::hours(15));
    // The age of 0 is only a filler: the four times that item derives from it are all overwritten
    // below with ones counted from the fixed date.
    auto it = item(std::to_string(7200010 + i), demo, demoName, sub, fileName(r, 20 + i), now, 0);
    it["createdAt"] = base::FormatRFC3339(created);
    it["updatedAt"] = base::FormatRFC3339(created.Add(std::chrono::hours(30)));
    // 26 hours after creation and so before the update at 30. The first clip is created on 3
    // November at 10:00, submitted on the 4th at 12:00 and updated at 16:00.
    it["submissionDate"] = base::FormatRFC3339(created.Add(std::chrono::hours(26)));
    it["shootingDate"] = base::FormatDate(created.Add(-std::chrono::hours(24 * 12)));
    it["stage"] = "submitted";
    it["transitionStatus"] = "online";
    it["approvalStatus"] = "approved";
    it["batchName"] = "Archive";
    it["canDelete"] = false;
    out.push_back(std::move(it));
  }

  // demo's Workspace: a dozen clips.
  for (int i = 0; i < 12; i++) {
    const subject& sub = kSubjects[(static_cast<size_t>(i) * 5 + 2) % nSubjects];
    std::string id = std::to_string(7400200 + i);
    // Ages run from 0.3 to 23.4 days, all inside the 30 days, apart from the two set by hand
    // below. Those must be set before item is called, since it turns the age into times.
    double created = 0.3 + i * 2.1;
    if (i == 3) created = 31;    // past its 30 days
    if (i == 10) created = 27.5; // nearly out of time
    auto it = item(id, demo, demoName, sub, fileName(r, 400 + i * 7), now, created);
    // Four clips, then three, then five without a batch.
    it["batchName"] = i < 4 ? "Norway spring 2025" : i < 7 ? "Coastlines" : "";
    // One clip per situation, so each can be found by its id, 7400200 plus i. Clips 0, 3 and 10
    // have no case and keep the defaults of item apart from their batch and age.
    switch (i) {
      // Missing text appears both as an empty string and as null, here and in the next case with
      // the roles swapped, so a reader has to take both as no value.
      case 1:  // no metadata yet
        it["footageTitle"] = "";
        it["description"] = nullptr;
        it["keywords"] = "";
        it["categoryId"] = 0;
        it["shootingLocation"] = nullptr;
        it["shootingDate"] = nullptr;
        break;
      case 2:  // a title only
        it["description"] = "";
        it["keywords"] = nullptr;
        break;
      case 4: it["canDelete"] = false; break;
      case 5: it["projectId"] = 4471; break;
      case 6:
        // Shares of 25 and 10 leave the owner 65. The second sharer is written out by hand because
        // its id is a number, while member makes text ids; it also has no rating.
        it["sharers"] = base::ojson::array({member("M20931", "Tomás Aalto", 25, 4.6), base::ojson{{"id", 30117}, {"fullName", "Lena Berg"}, {"collabShare", 10}}});
        it["ownership"] = 65;
        break;
      case 7:
        // Another sharer with a numeric id, this time with a rating; 30 and 70 make up the whole.
        it["sharers"] = base::ojson::array({base::ojson{{"id", 41502}, {"fullName", "Kofi Mensah"}, {"collabShare", 30}, {"rating", 4.1}}});
        it["ownership"] = 70;
        break;
      case 8:
        // Built without share or rating, so the curator object holds just an id and a name.
        it["curators"] = base::ojson::array({member("M20931", "Tomás Aalto")});
        it["curationStatus"] = "incomplete";
        break;
      case 9:
        it["editorial"] = true;
        it["editorialText"] = "Fishermen unload the morning catch at the harbour.";
        it["editorialCity"] = "Nafplio";
        it["editorialCountry"] = "Greece";
        it["editorialDate"] = dayOf(now, created + 4);
        break;
      case 11:  // keywords but no description or category
        it["description"] = "";
        it["categoryId"] = 0;
        break;
      default: break;
    }
    out.push_back(std::move(it));
  }

  // Clips of other members that name demo as their curator.
  const std::pair<const char*, const char*> owners[] = {{"M30117", "Lena Berg"}, {"M41502", "Kofi Mensah"}};
  // Indexed directly by the loop below, so it needs an entry for each of its eight clips.
  const char* curation[] = {"incomplete", "incomplete", "partial completed", "incomplete",
                            "completed", "partial completed", "incomplete", "completed"};
  for (int i = 0; i < 8; i++) {
    const subject& sub = kSubjects[(static_cast<size_t>(i) * 3 + 1) % nSubjects];
    // Alternates between the two owners, giving each of them four clips.
    const auto& [ownerID, ownerName] = owners[i % 2];
    auto it = item(std::to_string(7500300 + i), ownerID, ownerName, sub, fileName(r, 700 + i * 3), now, 0.8 + i * 1.7);
    // The owner members still name the other person; the curators list is the only thing that ties
    // the clip to demo.
    it["curators"] = base::ojson::array({member("M10482", "Dana Moreau")});
    it["curationStatus"] = curation[i];
    // Clips 0, 3 and 6 have no text yet, and all three are "incomplete" in the list above. Keep
    // the two in step, or a clip could count as completed with no title.
    if (i % 3 == 0) {
      it["footageTitle"] = "";
      it["description"] = "";
      it["keywords"] = "";
    }
    if (i == 7) it["noteToOwner"] = "Keywords checked against the shot list.";
    out.push_back(std::move(it));
  }

  // curator: a few clips this week.
  for (int i = 0; i < 5; i++) {
    const subject& sub = kSubjects[(static_cast<size_t>(i) * 11 + 6) % nSubjects];
    // Ages run from 0.2 to 1.4 days. The last two clips stay in the Workspace.
    auto it = item(std::to_string(7600400 + i), "M20931", "Tomás Aalto", sub, fileName(r, 900 + i), now, 0.2 + i * 0.3);
    if (i < 3) {
      it["stage"] = "submitted";
      it["transitionStatus"] = i == 0 ? "pending" : "pending review";
      it["approvalStatus"] = "pending";
      // Uses the same 0.3 step as the age above, so submission falls 0.1 days, or 2.4 hours, after
      // creation for each of the three.
      it["submissionDate"] = at(now, 0.1 + i * 0.3);
      it["canDelete"] = false;
    }
    out.push_back(std::move(it));
  }
  return out;
}

// demoEarnings are 14 months of earnings ending with this month.
base::ojson demoEarnings(base::Time now) {
  base::ojson out = base::ojson::array();
  // The current month is read in UTC, so near a month's end it may differ from the local one.
  auto f = now.UTC().Fields();
  int year = f.year, month = static_cast<int>(f.month);
  rng r{1284};
  // Runs from the oldest month to the current one, so the array is in rising order of period.
  for (int i = 13; i >= 0; i--) {
    int m = month - i, y = year;
    // Carries back over the year's start. In March 2025, i = 13 gives month -10, which becomes
    // month 2 of 2024; the 14 entries then run from 2024-02 to 2025-03.
    while (m < 1) {
      m += 12;
      y--;
    }
    // A base of 40, a draw of up to 89.99 and 6.5 more for each later month, rounded to two
    // decimals. The sums therefore lie between 40 and 214.49 and tend to rise without doing so
    // every month.
    double earned = std::round((40 + r.below(9000) / 100.0 + (13 - i) * 6.5) * 100) / 100;
    out.push_back({{"period", fmt::format("{:04d}-{:02d}", y, m)}, {"earned", earned}});
  }
  return out;
}

// resolveTimes turns the fixture's relative times ("@now", "@now-3d",
// "@now+2h", "@day-40" for a calendar day) into the portal's forms.
void resolveTimes(base::ojson& v, base::Time now) {
  if (v.is_object() || v.is_array()) {
    // Goes through the values of objects and the elements of arrays by reference, so the tree
    // changes in place. Object keys aren't looked at.
    for (auto& x : v) resolveTimes(x, now);
    return;
  }
  if (!v.is_string()) return;
  // A reference into v itself, so it must not be used after the assignment at the end has replaced
  // the string.
  const std::string& s = v.get_ref<const std::string&>();
  bool day = s.starts_with("@day");
  if (!day && !s.starts_with("@now")) return;
  // Both prefixes are four characters long, so one cut serves for either.
  std::string rest = s.substr(4);
  double amount = 0;
  char unit = 'd';
  if (!rest.empty()) {
    char* end = nullptr;
    // strtod takes the sign and stops at the unit: "-3d" gives -3 with end on 'd'. A bare "@now"
    // skips this and keeps 0, and "@day-40" has nothing after the number, so the unit stays at
    // days.
    amount = std::strtod(rest.c_str(), &end);
    if (end && *end) unit = *end;
  }
  // "+2h" comes to 7200 seconds. Units other than 'h' and 'm' count as days.
  double seconds = amount * (unit == 'h' ? 3600 : unit == 'm' ? 60 : 86400);
  base::Time t = now.Add(std::chrono::nanoseconds(static_cast<int64_t>(seconds) * 1'000'000'000));
  t.nanos = 0;
  v = day ? base::FormatDate(t) : base::FormatRFC3339(t);
}

// bulkWorkspace is n Workspace clips of one member, for loads of many pages.
std::vector<base::ojson> bulkWorkspace(base::Time now, const std::string& owner, const std::string& ownerName,
                                       int64_t n) {
  std::vector<base::ojson> out;
  // Seeded with the count, so loads of equal size get the same file names, and a different size
  // gets another sequence.
  rng r{static_cast<uint64_t>(n)};
  const size_t nSubjects = std::size(kSubjects);
  for (int64_t i = 0; i < n; ++i) {
    const subject& sub = kSubjects[static_cast<size_t>(i) % nSubjects];
    // File numbers wrap at 10000 to stay within four digits, so they can repeat in large loads
    // while the ids do not. Each clip is 0.005 days, or 432 seconds, older than the one before, so
    // about 6000 clips fit in 30 days.
    auto it = item(fmt::format("8{:06d}", i), owner, ownerName, sub, fileName(r, static_cast<int>(i % 10000)), now,
                   0.01 + static_cast<double>(i) * 0.005);
    // Whole division puts 100 clips in a batch: clips 0 to 99 are in "Bulk 0" and clip 250 is in
    // "Bulk 2".
    it["batchName"] = fmt::format("Bulk {}", i / 100);
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace standin
