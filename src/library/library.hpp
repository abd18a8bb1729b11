// The drafts library: one Clip record per draft, the ordered list of them and
// the ids of work folders still waiting for removal, as kept in drafts.json.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "media/analyze.hpp"
#include "media/edit.hpp"
#include "media/probe.hpp"
#include "portal/collaborator.hpp"
#include "portal/details.hpp"

namespace library {

inline constexpr std::string_view kStatusLocal = "Local draft";
inline constexpr std::string_view kStatusUploaded = "Uploaded";

// Keywords is the portal keyword list of a draft. Its JSON reading also takes
// one text, split into keywords, and null for none.
using Keywords = std::vector<std::string>;
base::Status ReadKeywords(const base::json& value, Keywords& out);

// Clip is one draft as drafts.json stores it. Members are written in this
// order; the comments name the JSON key and when it is left out.
struct Clip {
  std::string ID;                       // "id", empty
  std::string Path;                     // "path": the working copy
  std::string SourcePath;               // "sourcePath", empty: the imported file
  std::string Fingerprint;              // "fingerprint", empty
  std::optional<media::Details> Media;  // "media", absent: the working copy as probed
  std::optional<media::Analysis> Analysis;  // "analysis", absent until the picture check ran
  bool Unchecked = false;               // "unchecked", false: picture check still to run
  bool Transcoded = false;              // "transcoded", false
  base::Time ImportedAt;                // "importedAt", zero
  std::string UploadName;               // "uploadName", empty: upload file-name stem
  media::Edit Edit;                     // "edit", when it normalises to the empty edit
  base::Time UploadedAt;                // "uploadedAt", zero
  std::string Title;                    // "title"
  std::string Description;              // "description"
  library::Keywords Keywords;           // "keywords"
  std::string Status;                   // "status": "Local draft" or "Uploaded"
  std::string RemoteID;                 // "remoteId", empty: linked portal footage
  std::string SentName;                 // "sentName", empty
  std::string SentBy;                   // "sentBy", empty
  base::Time SentAt;                    // "sentAt", zero
  bool MetadataUnsaved = false;         // "metadataUnsaved", false
  std::vector<portal::Collaborator> Sharers;  // "sharers", empty: revenue sharers to set after upload
  portal::Details Details;              // the portal metadata keys, inline after "sharers"

  // Source is the imported file: SourcePath, else Path.
  const std::string& Source() const { return SourcePath.empty() ? Path : SourcePath; }
  // Managed is true when the draft owns a working copy in its work folder.
  bool Managed() const;
  // Name is how messages name the draft: its title, else its file's name.
  std::string Name() const;
};

// Library is the whole of drafts.json.
struct Library {
  std::vector<Clip> Clips;           // "clips", null when empty
  std::vector<std::string> Removed;  // "removed", left out when empty

  // Save writes the library to path atomically.
  base::Status Save(const std::filesystem::path& path) const;

  // ByID and BySource find the first draft with exactly that id or source.
  Clip* ByID(std::string_view id);
  const Clip* ByID(std::string_view id) const;
  Clip* BySource(std::string_view path);
  const Clip* BySource(std::string_view path) const;

  // Candidates keeps the dropped or chosen paths that may become new drafts:
  // existing regular video files that no draft has as its source, made
  // absolute, each once, in input order.
  std::vector<std::string> Candidates(const std::vector<std::string>& paths) const;

  // Migrate gives old records an id and a source path and lists the
  // positions of drafts that still have to be copied into a work folder. A
  // draft whose id can name no work folder is left as it is, unlisted.
  std::vector<size_t> Migrate();
};

// Load reads drafts.json. A missing file is an empty library; on any other
// failure the error comes with whatever could be read.
struct LoadResult {
  Library library;
  std::optional<base::Error> error;
};
LoadResult Load(const std::filesystem::path& path);

// NewClip makes a fresh draft for an imported file.
Clip NewClip(std::string id, std::string sourcePath, std::string path, std::string fingerprint, bool transcoded,
             const media::Details& media, base::Time importedAt);

// JSON forms of the records. fromJSON fills what it can and reports the
// first member it could not read.
base::ojson toJSON(const Clip& clip);
base::ojson toJSON(const Library& lib);
base::Status fromJSON(const base::json& j, Clip& clip);
base::Status fromJSON(const base::json& j, Library& lib);

}  // namespace library
