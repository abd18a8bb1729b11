// The footage endpoints: the three listings (submitted content, the
// Workspace and the curation queue), thumbnails, preview videos, keywords,
// upload counts and earnings, and the demo fixture's footage.
//
// Footage items are kept in State::footage as the portal sends them, with
// three members of the stand-in's own beside the portal's: "ownerId" (the
// member who uploaded the clip), "stage" ("workspace" until submitted, then
// "submitted") and, optionally, "thumbnailKind": "flat" or "broken" for
// pictures that test the client's image handling, "uploaded" for a clip
// uploaded here, whose pictures are made from its own file. Submitted items go out
// without their "keywords"; the keywords call hands them out.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "base/process.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace fs = std::filesystem;

namespace {

// ---- reading items ----

std::string textOf(const base::ojson& item, std::string_view key) {
  const base::ojson* v = base::Find(item, key);
  if (!v) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return "";
}

int64_t numberOf(const base::ojson& item, std::string_view key) {
  const base::ojson* v = base::Find(item, key);
  if (v && v->is_number()) return static_cast<int64_t>(v->get<double>());
  if (v && v->is_string()) {
    try {
      return std::stoll(v->get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

base::Time timeOf(const base::ojson& item, std::string_view key) {
  std::string t = textOf(item, key);
  if (auto r = base::ParseRFC3339(t)) return *r;
  if (auto r = base::ParseDate(t)) return *r;
  return {};
}

bool namesMember(const base::ojson& list, std::string_view memberID) {
  if (!list.is_array()) return false;
  for (const auto& m : list) {
    if (m.is_object() && textOf(m, "id") == memberID) return true;
  }
  return false;
}

bool curates(const base::ojson& item, std::string_view memberID) {
  const base::ojson* curators = base::Find(item, "curators");
  return curators && textOf(item, "ownerId") != memberID && namesMember(*curators, memberID);
}

bool contains(std::string_view text, std::string_view needle) {
  return base::ToLower(text).find(base::ToLower(needle)) != std::string::npos;
}

// newestFirst orders items by a time member, newest first, keeping the
// fixture's order among equals.
void newestFirst(std::vector<base::ojson>& items, std::string_view key) {
  std::stable_sort(items.begin(), items.end(), [&](const base::ojson& a, const base::ojson& b) {
    base::Time ta = timeOf(a, key), tb = timeOf(b, key);
    if (ta.IsZero()) ta = timeOf(a, "createdAt");
    if (tb.IsZero()) tb = timeOf(b, "createdAt");
    return tb.Before(ta);
  });
}

// listReply answers one page of items, 1-based "index" and "limit" as the
// portal reads them, inside the envelope.
void listReply(Server& s, const Request& req, Reply& reply, std::vector<base::ojson> items) {
  int64_t index = 1, limit = 25;
  if (std::string v = req.Query("index"); !v.empty()) index = std::max<int64_t>(1, std::atoll(v.c_str()));
  if (std::string v = req.Query("limit"); !v.empty()) limit = std::atoll(v.c_str());
  if (limit < 1 || limit > 100) limit = 25;
  base::ojson list = base::ojson::array();
  for (int64_t i = index - 1; i < static_cast<int64_t>(items.size()) && i < index - 1 + limit; i++) {
    list.push_back(items[static_cast<size_t>(i)]);
  }
  base::ojson page = {{"success", true},
                      {"data",
                       {{"list", std::move(list)},
                        {"pageInfo",
                         {{"pageIndex", index},
                          {"pageSize", limit},
                          {"totalRecords", static_cast<int64_t>(items.size())}}}}}};
  s.Envelope(reply, page);
}

// forClient is an item as a listing sends it: without the stand-in's own
// members, and, when submitted, without keywords.
base::ojson forClient(base::ojson item, bool dropKeywords) {
  item.erase("thumbnailKind");
  item.erase("fileSha256");
  item.erase("picturesPending");
  if (dropKeywords) item.erase("keywords");
  return item;
}

// ---- pictures ----

struct rgb {
  double r, g, b;
};

rgb hueColour(double h, double s, double v) {
  h = std::fmod(h, 360.0) / 60.0;
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  rgb out{0, 0, 0};
  int sector = static_cast<int>(h);
  switch (sector) {
    case 0: out = {c, x, 0}; break;
    case 1: out = {x, c, 0}; break;
    case 2: out = {0, c, x}; break;
    case 3: out = {0, x, c}; break;
    case 4: out = {x, 0, c}; break;
    default: out = {c, 0, x}; break;
  }
  return {out.r + m, out.g + m, out.b + m};
}

uint64_t hashOf(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// thumbnailJPEG draws a small landscape (sky, sun, hills, water) whose
// colours and shapes follow the clip's id, so that every clip has its own
// picture; flat gives one grey.
std::string thumbnailJPEG(std::string_view id, bool flat) {
  constexpr int w = 320, h = 180;
  std::vector<unsigned char> px(static_cast<size_t>(w * h * 3));
  uint64_t seed = hashOf(id);
  double hue = static_cast<double>(seed % 360);
  double horizon = 70 + static_cast<double>((seed >> 9) % 50);
  double sunX = 40 + static_cast<double>((seed >> 17) % 240), sunY = 25 + static_cast<double>((seed >> 25) % 40);
  double wave = 0.02 + static_cast<double>((seed >> 33) % 20) / 1000.0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      rgb c{0.5, 0.5, 0.5};
      if (!flat) {
        double hill = horizon + 14 * std::sin(x * wave + static_cast<double>(seed % 7));
        if (y < hill) {
          c = hueColour(hue + 180, 0.35, 0.95 - 0.4 * y / hill);
          double d = std::hypot(x - sunX, y - sunY);
          if (d < 16) c = {1.0, 0.93, 0.7};
        } else if (y < hill + 30) {
          c = hueColour(hue + 90, 0.55, 0.35 + 0.1 * std::sin(x * 0.1));
        } else {
          c = hueColour(hue + 200, 0.5, 0.3 + 0.15 * ((x + y) % 23) / 23.0);
        }
      }
      unsigned char* p = &px[static_cast<size_t>((y * w + x) * 3)];
      p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 1.0) * 255);
      p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 1.0) * 255);
      p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 1.0) * 255);
    }
  }
  std::string out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), static_cast<size_t>(size)); },
      &out, w, h, 3, px.data(), 85);
  return out;
}

// fileSafe turns an id into a file name.
std::string fileSafe(std::string_view id) {
  std::string out;
  for (char c : id) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  return out.empty() ? "_" : out;
}

std::mutex previewMu;  // one preview is made at a time

// previewFile is the clip's preview video in the state folder, made with
// ffmpeg the first time it is asked for and kept.
base::Result<std::string> previewFile(const std::string& stateDir, std::string_view id) {
  fs::path dir = fs::path(stateDir) / "previews";
  fs::path file = dir / (fileSafe(id) + "-" + fmt::format("{:08x}", hashOf(id) & 0xffffffff) + ".mp4");
  std::lock_guard lock(previewMu);
  std::error_code ec;
  if (fs::exists(file, ec)) return file.string();
  fs::create_directories(dir, ec);
  if (ec) return base::Failf("could not make {}: {}", dir.string(), ec.message());
  std::string ffmpeg = "ffmpeg";
  if (const char* d = std::getenv("FERNQUILL_FFMPEG_DIR"); d && *d) ffmpeg = (fs::path(d) / "ffmpeg").string();
  fs::path part = file;
  part += ".part.mp4";
  uint64_t seed = hashOf(id);
  base::ProcessOptions p;
  p.argv = {ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            fmt::format("testsrc2=size=320x180:rate=25:duration=2"), "-vf", fmt::format("hue=h={}", seed % 360),
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
            part.string()};
  base::RunOptions opts;
  opts.stderrTail = 4096;
  auto run = base::Run(base::Context::Background(), p, opts);
  if (!run) return base::Fail(run.error());
  if (!run->status.Success()) {
    fs::remove(part, ec);
    return base::Failf("ffmpeg failed: {}", run->err);
  }
  fs::rename(part, file, ec);
  if (ec) return base::Failf("could not keep the preview: {}", ec.message());
  return file.string();
}

// ---- the demo fixture ----

struct subject {
  const char* title;
  const char* description;
  const char* keywords;
  int category;
  const char* country;
};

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

const char* kBatches[] = {"Norway spring 2025", "Lisbon streets", "Kitchen stories", "", "Coastlines", ""};

const char* kFileNames[] = {"DJI_{:04d}.MP4", "C{:04d}.MP4", "A001C{:03d}_R1VX.mov", "GH01{:04d}.MP4",
                            "IMG_{:04d}.MOV"};

struct rng {
  uint64_t s;
  uint64_t next() {
    s += 0x9E3779B97F4A7C15ULL;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

std::string at(base::Time now, double daysAgo) {
  base::Time t = now.Add(-std::chrono::nanoseconds(static_cast<int64_t>(daysAgo * 86400.0) * 1'000'000'000));
  t.nanos = 0;
  return base::FormatRFC3339(t);
}

std::string dayOf(base::Time now, double daysAgo) {
  return base::FormatDate(now.Add(-std::chrono::nanoseconds(static_cast<int64_t>(daysAgo * 86400.0) * 1'000'000'000)));
}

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
  uint64_t h = hashOf(id);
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

std::string fileName(rng& r, int n) {
  return fmt::format(fmt::runtime(kFileNames[r.below(std::size(kFileNames))]), n);
}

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
    std::string id = std::to_string(7301100 + i);
    double created = 1.5 + static_cast<double>(i) * 2.9 + r.below(20) / 10.0;
    auto it = item(id, demo, demoName, sub, fileName(r, 100 + static_cast<int>(i) * 13), now, created);
    it["stage"] = "submitted";
    it["transitionStatus"] = order[i];
    it["approvalStatus"] = order[i] == "online" ? "approved" : order[i].starts_with("rejected") ? "rejected" : "pending";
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
    if (i == 17) {
      // An editorial clip with a date but no place.
      it["editorial"] = true;
      it["editorialText"] = "Crowds gather for the harbour festival fireworks.";
      it["editorialDate"] = dayOf(now, created + 2);
    }
    if (i == 5) it["thumbnailKind"] = "flat";
    if (i == 8) it["thumbnailKind"] = "broken";
    if (i == 21) it["submissionDate"] = "not a date";
    if (i == 22) it["shootingDate"] = nullptr;
    if (i == 23) it["ownership"] = 99.9;
    if (i % 10 == 5) {
      it["sharers"] = base::ojson::array({member("M20931", "Tomás Aalto", 20, 4.6)});
      it["ownership"] = 80;
    }
    if (order[i].starts_with("rejected")) it["noteToOwner"] = "Visible logo on the boat at 00:04. Please remove it or mark the clip editorial.";
    out.push_back(std::move(it));
  }
  // Two early uploads, before the portal's limit change.
  for (int i = 0; i < 2; i++) {
    const subject& sub = kSubjects[(i * 5 + 3) % nSubjects];
    base::Time created = i == 0 ? base::Time::Date(2024, 11, 3).Add(std::chrono::hours(10))
                                : base::Time::Date(2025, 2, 20).Add(std::chrono::hours(15));
    auto it = item(std::to_string(7200010 + i), demo, demoName, sub, fileName(r, 20 + i), now, 0);
    it["createdAt"] = base::FormatRFC3339(created);
    it["updatedAt"] = base::FormatRFC3339(created.Add(std::chrono::hours(30)));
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
    double created = 0.3 + i * 2.1;
    if (i == 3) created = 31;    // past its 30 days
    if (i == 10) created = 27.5; // nearly out of time
    auto it = item(id, demo, demoName, sub, fileName(r, 400 + i * 7), now, created);
    it["batchName"] = i < 4 ? "Norway spring 2025" : i < 7 ? "Coastlines" : "";
    switch (i) {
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
        it["sharers"] = base::ojson::array({member("M20931", "Tomás Aalto", 25, 4.6), base::ojson{{"id", 30117}, {"fullName", "Lena Berg"}, {"collabShare", 10}}});
        it["ownership"] = 65;
        break;
      case 7:
        it["sharers"] = base::ojson::array({base::ojson{{"id", 41502}, {"fullName", "Kofi Mensah"}, {"collabShare", 30}, {"rating", 4.1}}});
        it["ownership"] = 70;
        break;
      case 8:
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
  const char* curation[] = {"incomplete", "incomplete", "partial completed", "incomplete",
                            "completed", "partial completed", "incomplete", "completed"};
  for (int i = 0; i < 8; i++) {
    const subject& sub = kSubjects[(static_cast<size_t>(i) * 3 + 1) % nSubjects];
    const auto& [ownerID, ownerName] = owners[i % 2];
    auto it = item(std::to_string(7500300 + i), ownerID, ownerName, sub, fileName(r, 700 + i * 3), now, 0.8 + i * 1.7);
    it["curators"] = base::ojson::array({member("M10482", "Dana Moreau")});
    it["curationStatus"] = curation[i];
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
    auto it = item(std::to_string(7600400 + i), "M20931", "Tomás Aalto", sub, fileName(r, 900 + i), now, 0.2 + i * 0.3);
    if (i < 3) {
      it["stage"] = "submitted";
      it["transitionStatus"] = i == 0 ? "pending" : "pending review";
      it["approvalStatus"] = "pending";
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
  auto f = now.UTC().Fields();
  int year = f.year, month = static_cast<int>(f.month);
  rng r{1284};
  for (int i = 13; i >= 0; i--) {
    int m = month - i, y = year;
    while (m < 1) {
      m += 12;
      y--;
    }
    double earned = std::round((40 + r.below(9000) / 100.0 + (13 - i) * 6.5) * 100) / 100;
    out.push_back({{"period", fmt::format("{:04d}-{:02d}", y, m)}, {"earned", earned}});
  }
  return out;
}

// resolveTimes turns the fixture's relative times ("@now", "@now-3d",
// "@now+2h", "@day-40" for a calendar day) into the portal's forms.
void resolveTimes(base::ojson& v, base::Time now) {
  if (v.is_object() || v.is_array()) {
    for (auto& x : v) resolveTimes(x, now);
    return;
  }
  if (!v.is_string()) return;
  const std::string& s = v.get_ref<const std::string&>();
  bool day = s.starts_with("@day");
  if (!day && !s.starts_with("@now")) return;
  std::string rest = s.substr(4);
  double amount = 0;
  char unit = 'd';
  if (!rest.empty()) {
    char* end = nullptr;
    amount = std::strtod(rest.c_str(), &end);
    if (end && *end) unit = *end;
  }
  double seconds = amount * (unit == 'h' ? 3600 : unit == 'm' ? 60 : 86400);
  base::Time t = now.Add(std::chrono::nanoseconds(static_cast<int64_t>(seconds) * 1'000'000'000));
  t.nanos = 0;
  v = day ? base::FormatDate(t) : base::FormatRFC3339(t);
}

// bulkWorkspace is n Workspace clips of one member, for loads of many pages.
std::vector<base::ojson> bulkWorkspace(base::Time now, const std::string& owner, const std::string& ownerName,
                                       int64_t n) {
  std::vector<base::ojson> out;
  rng r{static_cast<uint64_t>(n)};
  const size_t nSubjects = std::size(kSubjects);
  for (int64_t i = 0; i < n; ++i) {
    const subject& sub = kSubjects[static_cast<size_t>(i) % nSubjects];
    auto it = item(fmt::format("8{:06d}", i), owner, ownerName, sub, fileName(r, static_cast<int>(i % 10000)), now,
                   0.01 + static_cast<double>(i) * 0.005);
    it["batchName"] = fmt::format("Bulk {}", i / 100);
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace

void layDownFootage(State& st) {
  base::Time now = base::Time::Now().UTC();
  for (auto& f : st.footage) resolveTimes(f, now);
  for (auto& m : st.members) resolveTimes(m.raw, now);
  // "bulkWorkspace": {"member": username, "clips": n} adds n Workspace clips.
  if (const base::ojson* bulk = base::Find(st.fixture, "bulkWorkspace"); bulk && bulk->is_object()) {
    if (Member* m = st.FindUser(textOf(*bulk, "member"))) {
      for (auto& f : bulkWorkspace(now, m->id, m->fullName, numberOf(*bulk, "clips"))) st.footage.push_back(std::move(f));
    }
  }
  const base::ojson* gen = base::Find(st.fixture, "generated");
  if (!gen || !gen->is_string() || gen->get<std::string>() != "demo") return;
  for (auto& f : demoFootage(now)) st.footage.push_back(std::move(f));
  if (Member* demo = st.FindUser("demo"); demo && !base::Find(demo->raw, "earnings")) {
    demo->raw["earnings"] = demoEarnings(now);
  }
}

void addFootage(Server& s) {
  // The submitted content: by status, and by a search in one field.
  s.Route("GET", "/api/member/([^/]+)/content/footage", "content", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    // The portal's own pages always ask for the member's own clips.
    if (req.Query("contentFilter") != "O") {
      reply.Message(400, "The content filter is missing or unknown.");
      return;
    }
    std::string status = req.Query("filterStatus"), field = req.Query("field"), words = req.Query("keywords");
    std::vector<base::ojson> items = s.WithState([&](State& st) {
      std::vector<base::ojson> out;
      for (const auto& f : st.footage) {
        if (textOf(f, "ownerId") != me->id || textOf(f, "stage") != "submitted") continue;
        if (!status.empty() && textOf(f, "transitionStatus") != status) continue;
        if (!words.empty()) {
          bool hit = false;
          for (std::string_view key : {"originalFileName", "description", "batchName", "footageTitle"}) {
            if ((field.empty() || field == "all" || field == key) && contains(textOf(f, key), words)) hit = true;
          }
          if (!hit) continue;
        }
        out.push_back(forClient(f, true));
      }
      return out;
    });
    newestFirst(items, "submissionDate");
    listReply(s, req, reply, std::move(items));
  });

  // The Workspace: uploaded clips not yet submitted, newest first.
  s.Route("GET", "/api/member/([^/]+)/contribute/footage", "workspace", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    std::vector<base::ojson> items = s.WithState([&](State& st) {
      std::vector<base::ojson> out;
      for (const auto& f : st.footage) {
        if (textOf(f, "ownerId") == me->id && textOf(f, "stage") == "workspace") out.push_back(forClient(f, false));
      }
      return out;
    });
    newestFirst(items, "createdAt");
    listReply(s, req, reply, std::move(items));
  });

  // The curation queue: other members' clips naming this one as curator.
  s.Route("GET", "/api/member/([^/]+)/curationFootage", "curation", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    if (const base::ojson* can = base::Find(me->raw, "canCurate"); can && can->is_boolean() && !can->get<bool>()) {
      reply.Message(403, "You do not have curation rights.");
      return;
    }
    std::string status = req.Query("filterStatus"), words = req.Query("keywords");
    std::vector<base::ojson> items = s.WithState([&](State& st) {
      std::vector<base::ojson> out;
      for (const auto& f : st.footage) {
        if (!curates(f, me->id)) continue;
        if (!status.empty() && textOf(f, "curationStatus") != status) continue;
        if (!words.empty() && !contains(textOf(f, "footageTitle"), words) &&
            !contains(textOf(f, "description"), words) && !contains(textOf(f, "originalFileName"), words)) {
          continue;
        }
        out.push_back(forClient(f, false));
      }
      return out;
    });
    newestFirst(items, "createdAt");
    listReply(s, req, reply, std::move(items));
  });

  // A clip's thumbnail: only for the reference and folder the listing gave.
  s.Route("GET", "/api/([^/]+)/thumbnail/([^/]+)", "thumbnail", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    const std::string& id = req.params[1];
    auto found = s.WithState([&](State& st) -> std::optional<base::ojson> {
      for (const auto& f : st.footage) {
        if (textOf(f, "footageId") == id && (textOf(f, "ownerId") == me->id || curates(f, me->id))) return f;
      }
      return std::nullopt;
    });
    if (!found || textOf(*found, "thumbnail").empty() || req.Query("thumbnail") != textOf(*found, "thumbnail") ||
        req.Query("folder") != std::to_string(numberOf(*found, "folder"))) {
      reply.Message(404, "Thumbnail not found");
      return;
    }
    std::string kind = textOf(*found, "thumbnailKind");
    if (auto own = uploadedMedia(s, id, "thumb.jpg"); own && kind == "uploaded") {
      std::ifstream in(*own, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      reply.status = 200;
      reply.contentType = "image/jpeg";
      reply.body = bytes.str();
      return;
    }
    reply.status = 200;
    reply.contentType = "image/jpeg";
    reply.body = kind == "broken" ? std::string("\xff\xd8\xff\xe0 this is not a picture") : thumbnailJPEG(id, kind == "flat");
  });

  // A clip's preview video, made once with ffmpeg and kept.
  s.Route("GET", "/api/member/([^/]+)/footage/([^/]+)/getVideo", "preview", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    const std::string& id = req.params[1];
    bool pending = false;
    bool known = s.WithState([&](State& st) {
      for (const auto& f : st.footage) {
        if (textOf(f, "footageId") == id && (textOf(f, "ownerId") == me->id || curates(f, me->id))) {
          const base::ojson* p = base::Find(f, "picturesPending");
          pending = p && p->is_boolean() && p->get<bool>();
          return true;
        }
      }
      return false;
    });
    if (!known) {
      reply.Message(404, "Footage not found");
      return;
    }
    if (pending) {
      reply.Message(404, "The preview is still being made.");
      return;
    }
    // An uploaded clip's preview is made from its own file.
    auto own = uploadedMedia(s, id, "preview.mp4");
    auto file = own ? base::Result<std::string>(own->string())
                    : previewFile(fs::path(s.CAFile()).parent_path().string(), id);
    if (!file) {
      reply.Message(500, file.error().Text());
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    reply.status = 200;
    reply.contentType = "video/mp4";
    reply.body = bytes.str();
  });

  // A clip's keywords, as the metadata request gives them.
  s.Route("GET", "/api/member/([^/]+)/footage/([^/]+)/request-metadata", "keywords",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            const std::string& id = req.params[1];
            auto found = s.WithState([&](State& st) -> std::optional<base::ojson> {
              for (const auto& f : st.footage) {
                if (textOf(f, "footageId") == id && (textOf(f, "ownerId") == me->id || curates(f, me->id))) return f;
              }
              return std::nullopt;
            });
            if (!found) {
              reply.Message(404, "Footage not found");
              return;
            }
            const base::ojson* k = base::Find(*found, "keywords");
            reply.JSON({{"success", true},
                        {"data", {{"keywords", k && k->is_string() ? *k : base::ojson("")}}},
                        {"message", ""}});
          });

  // The uploads of this week (from Monday, UTC) and this month.
  s.Route("GET", "/api/member/([^/]+)/workspace/count-uploaded", "uploadCount",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            base::Time now = base::Time::Now().UTC();
            auto f = now.Fields();
            int64_t today = base::DaysFromCivil(f.year, f.month, f.day);
            int64_t weekday = (today + 3) % 7;  // 1970-01-01 was a Thursday; Monday is 0
            base::Time weekStart = base::Time::FromUnix((today - weekday) * 86400);
            base::Time monthStart = base::Time::Date(f.year, f.month, 1);
            int64_t week = 0, month = 0;
            if (const base::ojson* extra = base::Find(me->raw, "uploadsElsewhere"); extra && extra->is_object()) {
              week = numberOf(*extra, "week");
              month = numberOf(*extra, "month");
            }
            s.WithState([&](State& st) {
              for (const auto& item : st.footage) {
                if (textOf(item, "ownerId") != me->id) continue;
                base::Time created = timeOf(item, "createdAt");
                if (!created.Before(weekStart)) week++;
                if (!created.Before(monthStart)) month++;
              }
            });
            reply.JSON({{"success", true}, {"data", {{"weekCount", week}, {"monthCount", month}}}});
          });

  // Earnings per month between two days, inside the envelope.
  s.Route("GET", "/api/member/([^/]+)/earningSummary", "earnings", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    if (req.Query("type") != "footage" || req.Query("period") != "other") {
      reply.Message(400, "Unsupported earnings query");
      return;
    }
    auto from = base::ParseDate(req.Query("fromDate"));
    auto to = base::ParseDate(req.Query("toDate"));
    if (!from || !to) {
      reply.Message(400, "fromDate and toDate are required");
      return;
    }
    std::string first = base::FormatDate(*from).substr(0, 7), last = base::FormatDate(*to).substr(0, 7);
    base::ojson items = base::ojson::array();
    if (const base::ojson* e = base::Find(me->raw, "earnings"); e && e->is_array()) {
      for (const auto& m : *e) {
        std::string period = textOf(m, "period");
        if (period >= first && period <= last) items.push_back(m);
      }
    }
    s.Envelope(reply, {{"items", items}});
  });
}

}  // namespace standin
