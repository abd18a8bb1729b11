#include "library/library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <unordered_set>

#include "atomicfile/atomicfile.hpp"
#include "base/file.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "media/jsonform.hpp"
#include "portal/keywords.hpp"

namespace library {

namespace fs = std::filesystem;

namespace {

// reader walks the members of one JSON object and keeps the first error.
struct reader {
  const base::json& obj;
  std::string where;
  base::Status first = {};

  void fail(std::string_view key, std::string_view want) {
    if (first) first = base::Failf("cannot read {}: \"{}\" is not {}", where, key, want);
  }
  // nested reads an object member with fn, which skips members of the wrong
  // kind; the first one skipped is the error.
  template <class F>
  void nested(std::string_view key, F&& fn) {
    media::jsonform::Problems problems;
    fn();
    if (!problems.Found().empty() && first) {
      first = base::Failf("cannot read {}: in \"{}\", {}", where, key, problems.Found().front());
    }
  }
  const base::json* find(std::string_view key) {
    const base::json* v = base::Find(obj, key);
    return (v && !v->is_null()) ? v : nullptr;
  }
  void text(std::string_view key, std::string& out) {
    if (auto v = find(key)) {
      if (v->is_string()) {
        out = v->get_ref<const std::string&>();
      } else {
        fail(key, "a text");
      }
    }
  }
  void flag(std::string_view key, bool& out) {
    if (auto v = find(key)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else {
        fail(key, "true or false");
      }
    }
  }
  void time(std::string_view key, base::Time& out) {
    if (auto v = find(key)) {
      if (!v->is_string()) return fail(key, "a time");
      auto t = base::ParseRFC3339(v->get_ref<const std::string&>());
      if (!t) return fail(key, "a time");
      out = *t;
    }
  }
  template <class T>
  void record(std::string_view key, std::optional<T>& out) {
    if (auto v = find(key)) {
      if (!v->is_object()) return fail(key, "an object");
      out.emplace();
      nested(key, [&] { from_json(*v, *out); });
    }
  }
};

// members appends the members of a JSON object in order. Keys are distinct
// by construction, so nothing is searched.
struct members {
  base::ojson::object_t& obj;

  explicit members(base::ojson& j) : obj(j.get_ref<base::ojson::object_t&>()) { obj.reserve(24); }
  void put(const char* key, base::ojson value) { obj.emplace_back(key, std::move(value)); }
  void text(const char* key, const std::string& v) {
    if (!v.empty()) put(key, v);
  }
  void flag(const char* key, bool v) {
    if (v) put(key, true);
  }
  void time(const char* key, const base::Time& t) {
    if (!t.IsZero()) put(key, base::FormatRFC3339(t));
  }
};

}  // namespace

base::Status ReadKeywords(const base::json& value, Keywords& out) {
  if (value.is_null()) {
    out.clear();
    return {};
  }
  if (value.is_array()) {
    Keywords list;
    bool allTexts = true;
    for (const auto& item : value) {
      if (!item.is_string()) {
        allTexts = false;
        break;
      }
      list.push_back(item.get<std::string>());
    }
    if (allTexts) {
      out = std::move(list);
      return {};
    }
  }
  if (value.is_string()) {
    out = portal::SplitKeywords(value.get_ref<const std::string&>());
    return {};
  }
  return base::Failf("cannot read keywords: {} is not a text", value.type_name());
}

bool Clip::Managed() const { return Media.has_value() && !ID.empty() && Path != Source(); }

base::ojson toJSON(const Clip& c) {
  base::ojson j = base::ojson::object();
  members m(j);
  m.text("id", c.ID);
  m.put("path", c.Path);
  m.text("sourcePath", c.SourcePath);
  m.text("fingerprint", c.Fingerprint);
  if (c.Media) {
    base::ojson media;
    to_json(media, *c.Media);
    m.put("media", std::move(media));
  }
  if (c.Analysis) {
    base::ojson analysis;
    to_json(analysis, *c.Analysis);
    m.put("analysis", std::move(analysis));
  }
  m.flag("unchecked", c.Unchecked);
  m.flag("transcoded", c.Transcoded);
  m.time("importedAt", c.ImportedAt);
  m.text("uploadName", c.UploadName);
  if (!(c.Edit.normalized() == media::Edit{})) {
    base::ojson edit;
    to_json(edit, c.Edit);
    m.put("edit", std::move(edit));
  }
  m.time("uploadedAt", c.UploadedAt);
  m.put("title", c.Title);
  m.put("description", c.Description);
  m.put("keywords", c.Keywords.empty() ? base::ojson(nullptr) : base::ojson(c.Keywords));
  m.put("status", c.Status);
  m.text("remoteId", c.RemoteID);
  m.text("sentName", c.SentName);
  m.text("sentBy", c.SentBy);
  m.time("sentAt", c.SentAt);
  m.flag("metadataUnsaved", c.MetadataUnsaved);
  if (!c.Sharers.empty()) {
    base::ojson list = base::ojson::array();
    for (const auto& s : c.Sharers) list.push_back(s.MarshalJSON());
    m.put("sharers", std::move(list));
  }
  c.Details.MarshalJSON(j);
  return j;
}

base::ojson toJSON(const Library& lib) {
  base::ojson j = base::ojson::object();
  if (lib.Clips.empty()) {
    j["clips"] = nullptr;
  } else {
    base::ojson clips = base::ojson::array();
    clips.get_ref<base::ojson::array_t&>().reserve(lib.Clips.size());
    for (const auto& c : lib.Clips) clips.push_back(toJSON(c));
    j["clips"] = std::move(clips);
  }
  if (!lib.Removed.empty()) j["removed"] = lib.Removed;
  return j;
}

base::Status fromJSON(const base::json& j, Clip& c) {
  if (!j.is_object()) return base::Failf("cannot read a draft: {} is not an object", j.type_name());
  reader r{j, "a draft"};
  r.text("id", c.ID);
  r.text("path", c.Path);
  r.text("sourcePath", c.SourcePath);
  r.text("fingerprint", c.Fingerprint);
  r.record("media", c.Media);
  r.record("analysis", c.Analysis);
  r.flag("unchecked", c.Unchecked);
  r.flag("transcoded", c.Transcoded);
  r.time("importedAt", c.ImportedAt);
  r.text("uploadName", c.UploadName);
  if (auto v = r.find("edit")) {
    if (v->is_object()) {
      r.nested("edit", [&] { from_json(*v, c.Edit); });
    } else {
      r.fail("edit", "an object");
    }
  }
  r.time("uploadedAt", c.UploadedAt);
  r.text("title", c.Title);
  r.text("description", c.Description);
  if (auto v = base::Find(j, "keywords")) {
    if (auto st = ReadKeywords(*v, c.Keywords); !st && r.first) r.first = st;
  }
  r.text("status", c.Status);
  r.text("remoteId", c.RemoteID);
  r.text("sentName", c.SentName);
  r.text("sentBy", c.SentBy);
  r.time("sentAt", c.SentAt);
  r.flag("metadataUnsaved", c.MetadataUnsaved);
  if (auto v = r.find("sharers")) {
    if (v->is_array()) {
      for (const auto& item : *v) {
        portal::Collaborator sharer;
        if (auto st = sharer.UnmarshalJSON(item); !st && r.first) r.first = st;
        c.Sharers.push_back(std::move(sharer));
      }
    } else {
      r.fail("sharers", "a list");
    }
  }
  if (auto st = c.Details.UnmarshalJSON(j); !st && r.first) r.first = st;
  return r.first;
}

std::string Clip::Name() const {
  if (!Title.empty()) return Title;
  std::string_view source = Source();
  size_t slash = source.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? source : source.substr(slash + 1));
}

namespace {

// readClips appends the drafts of a list, the first of which stands at
// place first + 1 of the whole list, and gives the first error.
base::Status readClips(const base::json& list, size_t first, std::vector<Clip>& out) {
  base::Status firstError = {};
  out.reserve(out.size() + list.size());
  size_t position = first;
  for (const auto& item : list) {
    ++position;
    Clip c;
    if (auto st = fromJSON(item, c); !st && firstError) {
      // Which draft: its title, else its file's name, else its place.
      std::string name = c.Name();
      std::string which = name.empty() ? fmt::format("draft {} of the list", position)
                                       : fmt::format("the draft \"{}\"", name);
      firstError = base::Fail(base::Error::Wrap(which, st.error()));
    }
    // An entry that is not a draft at all is not made into an empty one.
    if (item.is_object()) out.push_back(std::move(c));
  }
  return firstError;
}

// clipsLayout is where the items of the top-level "clips" list stand in a
// drafts file: the list's brackets, and the commas between its items.
struct clipsLayout {
  size_t open = 0, close = 0;
  std::vector<size_t> commas;
};

// findClips scans the text for the top-level "clips" list; nothing when the
// text has none or is not well formed enough to tell.
std::optional<clipsLayout> findClips(std::string_view text) {
  clipsLayout out;
  int depth = 0;
  bool inClips = false, found = false;
  std::string_view lastKey;  // the last text read at the top level
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '"') {
      size_t start = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return std::nullopt;
      if (depth == 1) {
        lastKey = text.substr(start, i - start);
        // A second list of that name: the whole file is read as one.
        if (lastKey == "clips" && found) return std::nullopt;
      }
      continue;
    }
    switch (ch) {
      case '{':
      case '[':
        if (depth == 1 && ch == '[' && lastKey == "clips" && !found) {
          inClips = found = true;
          out.open = i;
        }
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth < 0) return std::nullopt;
        if (depth == 1 && inClips) {
          inClips = false;
          out.close = i;
        }
        break;
      case ',':
        if (depth == 2 && inClips) out.commas.push_back(i);
        break;
      default:
        break;
    }
  }
  if (!found || inClips || depth != 0) return std::nullopt;
  return out;
}

// parallelLoad reads a large drafts file in pieces on several threads: each
// parses and reads a run of the drafts list, the rest of the file is read
// on its own. Nothing when the file is small or a piece does not parse (the
// whole file is then read as one, which names the fault).
std::optional<LoadResult> parallelLoad(std::string_view text) {
  constexpr size_t kPieceBytes = 512 * 1024;
  unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  if (text.size() < 2 * kPieceBytes || threads < 2) return std::nullopt;
  auto layout = findClips(text);
  if (!layout) return std::nullopt;
  size_t pieces = std::min<size_t>({threads, text.size() / kPieceBytes, layout->commas.size() + 1});
  if (pieces < 2) return std::nullopt;

  // Pieces end at the commas nearest to even shares of the items.
  std::vector<size_t> bounds = {layout->open};
  std::vector<size_t> firstPlace = {0};
  for (size_t k = 1; k < pieces; ++k) {
    size_t item = layout->commas.size() * k / pieces;
    bounds.push_back(layout->commas[item]);
    firstPlace.push_back(item + 1);
  }
  bounds.push_back(layout->close);

  struct piece {
    bool parsed = false;
    std::vector<Clip> clips;
    base::Status status = {};
  };
  std::vector<piece> got(pieces);
  auto readPiece = [&](size_t k) {
    std::string list = "[";
    std::string_view items = text.substr(bounds[k] + 1, bounds[k + 1] - bounds[k] - 1);
    // A piece without an item stands between two commas: not well formed.
    if (items.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    list.append(items);
    list.push_back(']');
    auto parsed = base::Parse(list);
    if (!parsed) return;
    got[k].parsed = true;
    got[k].status = readClips(*parsed, firstPlace[k], got[k].clips);
  };
  std::vector<std::thread> running;
  for (size_t k = 1; k < pieces; ++k) running.emplace_back(readPiece, k);
  readPiece(0);

  // The rest of the file, with the list left out.
  std::string rest(text.substr(0, layout->open));
  rest += "null";
  rest.append(text.substr(layout->close + 1));
  auto restParsed = base::Parse(rest);
  for (auto& t : running) t.join();
  if (!restParsed) return std::nullopt;
  for (const auto& p : got) {
    if (!p.parsed) return std::nullopt;
  }

  LoadResult out;
  // The drafts come first, in their order; then the rest of the file, whose
  // first error counts only when no draft had one.
  base::Status first = {};
  size_t total = 0;
  for (const auto& p : got) total += p.clips.size();
  out.library.Clips.reserve(total);
  for (auto& p : got) {
    if (!p.status && first) first = p.status;
    std::move(p.clips.begin(), p.clips.end(), std::back_inserter(out.library.Clips));
  }
  if (auto st = fromJSON(*restParsed, out.library); !st && first) first = st;
  if (!first) out.error = first.error();
  return out;
}

}  // namespace

base::Status fromJSON(const base::json& j, Library& lib) {
  if (!j.is_object()) return base::Failf("cannot read drafts: {} is not an object", j.type_name());
  base::Status first = {};
  auto keep = [&](base::Status st) {
    if (!st && first) first = std::move(st);
  };
  if (auto clips = base::Find(j, "clips"); clips && !clips->is_null()) {
    if (!clips->is_array()) {
      keep(base::Failf("cannot read drafts: \"clips\" is not a list"));
    } else {
      keep(readClips(*clips, 0, lib.Clips));
    }
  }
  if (auto removed = base::Find(j, "removed"); removed && !removed->is_null()) {
    if (!removed->is_array()) {
      keep(base::Failf("cannot read drafts: \"removed\" is not a list"));
    } else {
      for (const auto& id : *removed) {
        if (id.is_string()) {
          lib.Removed.push_back(id.get<std::string>());
        } else {
          keep(base::Failf("cannot read drafts: \"removed\" holds {}", id.type_name()));
        }
      }
    }
  }
  return first;
}

LoadResult Load(const fs::path& path) {
  LoadResult out;
  auto text = base::ReadFile(path);
  if (!text) {
    if (!text.error().Is(base::kNotExist)) out.error = text.error();
    return out;
  }
  if (auto fast = parallelLoad(*text)) return std::move(*fast);
  auto parsed = base::Parse(*text);
  if (!parsed) {
    out.error = parsed.error();
    return out;
  }
  if (auto st = fromJSON(*parsed, out.library); !st) out.error = st.error();
  return out;
}

base::Status Library::Save(const fs::path& path) const { return atomicfile::WriteJSON(path, toJSON(*this)); }

Clip* Library::ByID(std::string_view id) { return const_cast<Clip*>(std::as_const(*this).ByID(id)); }

const Clip* Library::ByID(std::string_view id) const {
  if (id.empty()) return nullptr;
  for (const auto& c : Clips) {
    if (c.ID == id) return &c;
  }
  return nullptr;
}

Clip* Library::BySource(std::string_view path) { return const_cast<Clip*>(std::as_const(*this).BySource(path)); }

const Clip* Library::BySource(std::string_view path) const {
  for (const auto& c : Clips) {
    if (c.Source() == path) return &c;
  }
  return nullptr;
}

std::vector<std::string> Library::Candidates(const std::vector<std::string>& paths) const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& p : paths) {
    std::error_code ec;
    if (p.empty()) continue;
    fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec) continue;
    std::string clean = abs.lexically_normal().string();
    if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    if (seen.contains(clean)) continue;
    struct stat st {};
    if (::stat(clean.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !IsVideo(clean)) continue;
    if (BySource(clean)) continue;
    seen.insert(clean);
    out.push_back(std::move(clean));
  }
  return out;
}

std::vector<size_t> Library::Migrate() {
  std::vector<size_t> pending;
  for (size_t i = 0; i < Clips.size(); ++i) {
    Clip& c = Clips[i];
    // An id that can name no work folder (a hand-edited file): the record
    // stays as it is and is not copied; the caller says why.
    if (!c.ID.empty() && !ValidID(c.ID)) continue;
    if (c.ID.empty()) c.ID = NewID();
    if (c.SourcePath.empty()) c.SourcePath = c.Path;
    if (!c.Managed() && c.RemoteID.empty()) pending.push_back(i);
  }
  return pending;
}

Clip NewClip(std::string id, std::string sourcePath, std::string path, std::string fingerprint, bool transcoded,
             const media::Details& media, base::Time importedAt) {
  Clip c;
  c.ID = std::move(id);
  c.Path = std::move(path);
  c.SourcePath = std::move(sourcePath);
  c.Fingerprint = std::move(fingerprint);
  c.Transcoded = transcoded;
  c.ImportedAt = importedAt;
  c.Media = media;
  c.Unchecked = true;
  c.Status = kStatusLocal;
  std::string_view source = c.SourcePath;
  size_t slash = source.rfind('/');
  std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
  std::string_view ext = extensionOf(source);
  if (!ext.empty() && name.size() >= ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
  c.Title = std::string(name);
  return c;
}

}  // namespace library
