/*
 * Turns caption messages into JSON lines and back, and cuts the bytes of a descriptor into such
 * lines. Outgoing structs pass through ToJSON and then Line; incoming text comes from
 * lineReader::Next and goes to ParseRequest or ParseEvent. The writers mostly leave out fields
 * that hold their default, and the parsers leave a missing field at that default, so an omitted
 * key and a default value mean the same to both sides.
 */
#include "caption/protocol.hpp"

#include <unistd.h>

#include <cerrno>

namespace caption {

base::ojson ToJSON(const Hints& h) {
  base::ojson v = base::ojson::object();
  if (!h.Country.empty()) v["country"] = h.Country;
  if (h.FPS != 0) v["fps"] = h.FPS;
  if (!h.SeriesKeywords.empty()) v["seriesKeywords"] = h.SeriesKeywords;
  if (!h.Context.empty()) v["context"] = h.Context;
  return v;
}

base::ojson ToJSON(const Request& r) {
  base::ojson v = base::ojson::object();
  // Op and id are written even when empty or 0, unlike the fields below.
  v["op"] = r.Op;
  v["id"] = r.ID;
  if (!r.Video.empty()) v["video"] = r.Video;
  if (!r.Frames.empty()) v["frames"] = r.Frames;
  if (!r.Hints.Empty()) v["hints"] = ToJSON(r.Hints);
  if (r.Seed != 0) v["seed"] = r.Seed;
  return v;
}

base::ojson ToJSON(const Event& e) {
  base::ojson v = base::ojson::object();
  if (e.ID != 0) v["id"] = e.ID;
  v["event"] = e.Type;
  if (!e.Device.empty()) v["device"] = e.Device;
  if (!e.Phase.empty()) v["phase"] = e.Phase;
  if (e.Done != 0) v["done"] = e.Done;
  if (e.Total != 0) v["total"] = e.Total;
  if (e.Suggestion) v["suggestion"] = ToJSON(*e.Suggestion);
  if (!e.Message.empty()) v["message"] = e.Message;
  return v;
}

std::string Line(const base::ojson& message) { return base::Compact(message) + "\n"; }

namespace {

// readInt reads a whole number that JSON wrote as an integer; a fraction or
// a number too large for 64 bits is no integer.
bool readInt(const base::json& obj, std::string_view key, int64_t& out) {
  const base::json* v = base::Find(obj, key);
  if (v == nullptr || v->is_null()) return false;
  // Unsigned goes first because is_number_integer is also true for unsigned values, and one above
  // INT64_MAX would turn negative in the cast.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return true;
  }
  return false;
}

// Appends to out and skips elements that are not strings: ["a", 1, "b"] adds a and b.
bool readStrings(const base::json& obj, std::string_view key, std::vector<std::string>& out) {
  const base::json* v = base::Find(obj, key);
  if (v == nullptr || v->is_null()) return false;
  if (!v->is_array()) return false;
  for (const auto& s : *v) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return true;
}

}  // namespace

std::optional<Request> ParseRequest(std::string_view line) {
  auto v = base::Parse(line);
  if (!v || !v->is_object()) return std::nullopt;
  Request r;
  base::Read(*v, "op", r.Op);
  readInt(*v, "id", r.ID);
  base::Read(*v, "video", r.Video);
  readStrings(*v, "frames", r.Frames);
  if (const base::json* h = base::Find(*v, "hints"); h && h->is_object()) {
    base::Read(*h, "country", r.Hints.Country);
    base::Read(*h, "fps", r.Hints.FPS);
    readStrings(*h, "seriesKeywords", r.Hints.SeriesKeywords);
    base::Read(*h, "context", r.Hints.Context);
  }
  if (const base::json* s = base::Find(*v, "seed"); s && !s->is_null()) {
    // Exactly as written: never through a floating-point number.
    if (s->is_number_unsigned()) r.Seed = s->get<uint64_t>();
    else if (s->is_number_integer()) r.Seed = static_cast<uint64_t>(s->get<int64_t>());
    else return std::nullopt;
  }
  return r;
}

std::optional<Event> ParseEvent(std::string_view line) {
  auto v = base::Parse(line);
  if (!v || !v->is_object()) return std::nullopt;
  Event e;
  readInt(*v, "id", e.ID);
  base::Read(*v, "event", e.Type);
  base::Read(*v, "device", e.Device);
  base::Read(*v, "phase", e.Phase);
  readInt(*v, "done", e.Done);
  readInt(*v, "total", e.Total);
  if (const base::json* s = base::Find(*v, "suggestion"); s && s->is_object()) {
    auto sug = SuggestionFromJSON(*s);
    if (sug) e.Suggestion = std::move(*sug);
  }
  base::Read(*v, "message", e.Message);
  return e;
}

lineReader::status lineReader::Next(std::string& line) {
  while (true) {
    // The search resumes at scanned_, so a long line arriving in pieces is not searched again from
    // its start.
    size_t nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      // The limit counts the bytes before the line feed, a carriage return included. The buffer is
      // left as it is, so a further call gives tooLong again.
      if (nl > kMaxLine) return status::tooLong;
      size_t end = nl;
      if (end > 0 && buf_[end - 1] == '\r') end--;
      line.assign(buf_, 0, end);
      buf_.erase(0, nl + 1);
      scanned_ = 0;
      return status::line;
    }
    scanned_ = buf_.size();
    if (buf_.size() > kMaxLine) return status::tooLong;
    if (eof_) {
      if (buf_.empty()) return status::end;
      line = std::move(buf_);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A moved-from string has unspecified content; clearing it makes the next call report the
      // end.
      buf_.clear();
      scanned_ = 0;
      return status::line;
    }
    char chunk[16 << 10];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return status::failed;
    }
    if (n == 0) {
      // Loops once more so that an unfinished last line left in buf_ is still delivered.
      eof_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace caption
