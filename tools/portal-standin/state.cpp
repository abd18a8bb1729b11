// The stand-in's memory between starts: the state that endpoints change is
// written to state.json in the state folder after every change and read
// back at the next start, so a restarted stand-in still knows its sessions,
// uploads and edits, as the portal would.
//
// Everything that must outlive a restart is listed once, in fields() below.
// A field of a type nlohmann's JSON converts by itself (ojson, strings,
// numbers, vectors and maps of them) needs nothing else; a struct of our
// own needs to_json and from_json beside the others here.
#include <fstream>
#include <sstream>

#include "atomicfile/atomicfile.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace fs = std::filesystem;

// ---- conversions for our own records ----

void to_json(base::ojson& j, const Member& m) {
  // The fixture's whole record, with what the stand-in keeps apart on top.
  j = m.raw.is_object() ? m.raw : base::ojson::object();
  j["id"] = m.id;
  j["username"] = m.username;
  j["password"] = m.password;
  j["fullName"] = m.fullName;
  j["email"] = m.email;
  j["summary"] = m.summary;
}

void from_json(const base::ojson& j, Member& m) { m = memberOf(j); }

void to_json(base::ojson& j, const accountSession& s) {
  j = base::ojson{{"token", s.token}, {"memberId", s.memberID}, {"cookie", s.cookie}};
}

void from_json(const base::ojson& j, accountSession& s) {
  s.token = j.at("token").get<std::string>();
  s.memberID = j.at("memberId").get<std::string>();
  s.cookie = j.at("cookie").get<std::string>();
}

namespace {

// fields names every part of State that is saved, and the key it is saved
// under. Add new state here.
template <class V>
void fields(State& st, V&& field) {
  field("members", st.members);
  field("footage", st.footage);
  field("batches", st.batches);
  field("documents", st.documents);
  field("uploads", st.uploads);
  field("supportRequests", st.supportRequests);
  field("sessions", st.sessions);
}

constexpr int kStateVersion = 1;

}  // namespace

std::string stateText(State& st, int port) {
  base::ojson saved = base::ojson::object();
  fields(st, [&](const char* key, const auto& value) { saved[key] = value; });
  return base::Dump(base::ojson{{"version", kStateVersion}, {"port", port}, {"state", std::move(saved)}});
}

base::Status writeState(const fs::path& dir, std::string_view text) {
  return atomicfile::Write(dir / std::string(kStateFile), text);
}

base::Result<savedState> readState(const fs::path& dir, State& st) {
  savedState out;
  fs::path path = dir / std::string(kStateFile);
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;  // nothing saved yet
  std::ostringstream text;
  text << in.rdbuf();
  auto doc = base::ParseOrdered(text.str());
  if (!doc) return base::Fail(base::Error::Wrap("could not read " + path.string(), doc.error()));
  int version = 0;
  if (const base::ojson* v = base::Find(*doc, "version"); v && v->is_number_integer()) version = v->get<int>();
  if (version != kStateVersion) return base::Failf("{} has version {}, not {}", path.string(), version, kStateVersion);
  const base::ojson* saved = base::Find(*doc, "state");
  if (!saved || !saved->is_object()) return base::Failf("{} has no state object", path.string());

  // Read into a copy, so that a broken file changes nothing. Fields the
  // file lacks (state added since it was written) keep the fixture's.
  State next = st;
  std::string broken;
  fields(next, [&](const char* key, auto& value) {
    const base::ojson* v = base::Find(*saved, key);
    if (!v) return;
    try {
      value = v->get<std::remove_reference_t<decltype(value)>>();
    } catch (const std::exception& e) {
      if (broken.empty()) broken = std::string(key) + ": " + e.what();
    }
  });
  if (!broken.empty()) return base::Failf("{} is damaged ({})", path.string(), broken);
  st = std::move(next);
  out.found = true;
  if (const base::ojson* p = base::Find(*doc, "port"); p && p->is_number_integer()) out.port = p->get<int>();
  return out;
}

}  // namespace standin
