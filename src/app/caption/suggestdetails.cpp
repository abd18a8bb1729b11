// Hints for a caption job and the details a suggestion fills: the shooting
// date and GPS country from the video file, the country of sibling clips or
// named in a batch, file or folder name, and the keywords a series shares.

#include <algorithm>
#include <filesystem>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "geo/geo.hpp"
#include "library/folders.hpp"
#include "media/probe.hpp"
#include "portal/countryname.hpp"
#include "portal/keywords.hpp"

namespace fernquill {

namespace {

// Fills a suggestion's date, country and keywords from what is known around a clip. A key that
// starts with "ws:" carries the ID of an item in ws, and another key is the path of a clip in the
// library; either may match nothing, and then nothing is filled. fileDetails overwrites the date
// and country it finds, while the sibling and name lookups leave a country that is already set.
// applyDetails then copies the suggestion into a clip's details, filling blanks only.
constexpr std::string_view kLeftQuote = "\u201c", kRightQuote = "\u201d";

std::string batchSource(const std::string& batch) {
  return "same as other clips in " + std::string(kLeftQuote) + batch + std::string(kRightQuote);
}

// The pointer leads into list.items, so it holds only until that list changes; null means no item
// has this ID.
const portal::Footage* listed(const remote& list, std::string_view id) {
  for (const auto& f : list.items)
    if (f.ID == id) return &f;
  return nullptr;
}

const library::Clip* draftAt(const library::Library& lib, std::string_view path) {
  for (const auto& d : lib.Clips)
    if (d.Path == path) return &d;
  return nullptr;
}

std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace

bool isRemotePreview(const std::string& path) {
  auto folder = library::CacheFile("previews");
  if (!folder) return false;
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  // Trailing slashes go and a single one comes back, so the match ends at a folder boundary:
  // "/c/previews/" matches "/c/previews/a.mp4" but not "/c/previews-old/a.mp4". Both paths are
  // compared as text, without resolving symbolic links.
  std::string prefix = folder->lexically_normal().string();
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += "/";
  return clean.starts_with(prefix);
}

// Leaves s untouched when the path is empty, lies in the preview cache or can't be read. Date and
// country are filled independently, so one may be set without the other.
void fileDetails(const base::Context& ctx, const std::string& video, caption::Suggestion& s) {
  if (video.empty() || isRemotePreview(video)) return;
  auto rec = media::ReadRecording(ctx, video);
  if (!rec) return;
  if (!rec->Time.IsZero()) {
    // The day is the UTC day: a clip recorded at 23:30 on 1 May at UTC-5 gets 2 May.
    auto f = rec->Time.UTC().Fields();
    s.ShootingDate = base::Time::Date(f.year, f.month, f.day);
    s.DateSource = "from the file's recording time";
  }
  if (rec->HasLocation) {
    if (auto country = geo::Country(rec->Lat, rec->Lon)) {
      s.ShootingCountry = *country;
      s.CountrySource = "from the file's GPS position";
    }
  }
}

void app::fallbackCountry(const std::string& key, caption::Suggestion& s) const {
  // Siblings go first because namedCountry returns at once when a country is set, so a name counts
  // only if no sibling had one.
  siblingCountry(key, s);
  namedCountry(key, s);
}

void app::siblingCountry(const std::string& key, caption::Suggestion& s) const {
  if (!s.ShootingCountry.empty()) return;
  if (key.starts_with("ws:")) {
    std::string id = key.substr(3);
    const portal::Footage* f = listed(ws, id);
    if (!f || f->BatchName.empty()) return;
    // The type is written with its namespace because the member remote hides it here. ws is
    // searched before remote, and the first sibling with a location wins.
    for (const fernquill::remote* list : {&ws, &this->remote}) {
      for (const auto& o : list->items) {
        if (o.ID != id && o.BatchName == f->BatchName && !o.Location.empty()) {
          s.ShootingCountry = o.Location;
          s.CountrySource = batchSource(f->BatchName);
          return;
        }
      }
    }
    // Ends here even without a match, since a "ws:" key is no path and must not reach the library
    // lookup below.
    return;
  }
  const library::Clip* d = draftAt(library, key);
  if (!d) return;
  const auto& clips = library.Clips;
  if (!d->Details.BatchName.empty()) {
    // Walks backwards so that the clip nearest the end of the library wins: with Norway first and
    // Iceland later in the same batch, the answer is Iceland.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
      if (it->Path == d->Path || it->Details.ShootingCountry.empty()) continue;
      if (it->Details.BatchName == d->Details.BatchName) {
        s.ShootingCountry = it->Details.ShootingCountry;
        s.CountrySource = batchSource(d->Details.BatchName);
        return;
      }
    }
  }
  // Reached when the clip has no batch name or no batch sibling has a country. Only clips directly
  // in the same folder count, not those in its subfolders.
  std::string folder = folderOf(d->Source());
  for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
    if (it->Path == d->Path || it->Details.ShootingCountry.empty()) continue;
    if (folderOf(it->Source()) == folder) {
      s.ShootingCountry = it->Details.ShootingCountry;
      s.CountrySource = "same as other clips in this folder";
      return;
    }
  }
}

void app::namedCountry(const std::string& key, caption::Suggestion& s) const {
  if (!s.ShootingCountry.empty()) return;
  // Collected from first to last choice: batch name, file name, then folders from the nearest
  // outwards. The first text in which a country is found wins.
  std::vector<place> places;
  if (key.starts_with("ws:")) {
    if (const portal::Footage* f = listed(ws, key.substr(3))) {
      places.push_back({f->BatchName, "batch name"});
      places.push_back({f->FileName, "file name"});
    }
  } else if (const library::Clip* d = draftAt(library, key)) {
    places.push_back({d->Details.BatchName, "batch name"});
    std::filesystem::path src(d->Source());
    places.push_back({src.filename().string(), "file name"});
    std::filesystem::path dir = src.parent_path();
    // Takes at most three named folders. For "/videos/Norway/day1/a.mp4" they are day1, Norway and
    // videos, in that order.
    for (int n = 0; n < 3 && !dir.empty(); dir = dir.parent_path()) {
      std::string name = dir.filename().string();
      if (name.empty() || name == "/") break;  // the top of the file system
      // A "." is passed over without using up one of the three; the loop still climbs to the
      // parent.
      if (name == ".") continue;
      places.push_back({name, "folder name"});
      ++n;
      if (dir == dir.parent_path()) break;
    }
  }
  for (const auto& p : places) {
    if (base::TrimSpace(p.text).empty()) continue;
    if (auto country = portal::CountryIn(p.text)) {
      s.ShootingCountry = *country;
      s.CountrySource =
          "from the " + p.what + " " + std::string(kLeftQuote) + p.text + std::string(kRightQuote);
      return;
    }
  }
}

// Ranks keywords by how many lists hold them, then by their best position in a list. With {sea,
// boat} and {boat, sky}, boat leads with two lists, sea follows at position 0 and sky comes last
// at position 1. The result holds the keys from KeywordKey, not the spellings in the lists.
std::vector<std::string> topKeywords(const std::vector<std::vector<std::string>>& lists, size_t perList, size_t count) {
  struct tally {
    int count = 0;
    size_t best = SIZE_MAX;
    size_t first = 0;
  };
  std::map<std::string, tally> seen;
  std::vector<std::string> order;
  for (const auto& list : lists) {
    std::set<std::string> inList;
    for (size_t i = 0; i < list.size() && i < perList; ++i) {
      std::string k = portal::KeywordKey(list[i]);
      // A repeat within one list counts once, at its earliest position, but still uses up one of
      // the perList places.
      if (k.empty() || !inList.insert(k).second) continue;
      auto [it, fresh] = seen.try_emplace(k);
      if (fresh) {
        it->second.first = order.size();
        order.push_back(k);
      }
      it->second.count++;
      it->second.best = std::min(it->second.best, i);
    }
  }
  // The stable sort keeps full ties in the order in which the keywords were first met.
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    const tally &x = seen[a], &y = seen[b];
    if (x.count != y.count) return x.count > y.count;
    return x.best < y.best;
  });
  if (order.size() > count) order.resize(count);
  return order;
}

std::vector<std::string> app::seriesKeywords(const std::string& key) const {
  std::vector<std::vector<std::string>> lists;
  if (key.starts_with("ws:")) {
    std::string id = key.substr(3);
    const portal::Footage* f = listed(ws, id);
    if (!f || f->BatchName.empty()) return {};
    for (const fernquill::remote* list : {&ws, &this->remote})
      for (const auto& o : list->items)
        if (o.ID != id && o.BatchName == f->BatchName) lists.push_back(o.Keywords);
  } else {
    const library::Clip* d = draftAt(library, key);
    if (!d || d->Details.BatchName.empty()) return {};
    for (const auto& o : library.Clips)
      if (o.Path != d->Path && o.Details.BatchName == d->Details.BatchName) lists.push_back(o.Keywords);
  }
  // Reads the first 15 keywords of each sibling and returns at most 10, or none when no sibling
  // has keywords.
  return topKeywords(lists, 15, 10);
}

void applyDetails(portal::Details& d, const caption::Suggestion& s) {
  if (d.CategoryID == 0) d.CategoryID = s.CategoryID;
  if (d.ShootingDate.IsZero()) d.ShootingDate = s.ShootingDate;
  if (d.ShootingCountry.empty()) d.ShootingCountry = s.ShootingCountry;
  if (s.Editorial) {
    d.Editorial = true;
    if (d.EditorialText.empty()) d.EditorialText = s.Description;
    // Date and country above must be filled first, so that the editorial fields can inherit values
    // that came from the suggestion.
    if (d.EditorialDate.IsZero()) d.EditorialDate = d.ShootingDate;
    if (d.EditorialCountry.empty()) d.EditorialCountry = d.ShootingCountry;
  }
}

}  // namespace fernquill
