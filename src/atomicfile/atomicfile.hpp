// Atomic replacement of state files.
//
// A file is written through a hidden temporary file beside it, with owner-only
// rights, flushed to stable storage and then renamed over the target in one
// step, so readers (and a crash at any moment) see either the old file whole or
// the new one whole.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace atomicfile {

// Write replaces the file at path with data. Missing folders are made with
// mode 0700. On failure the target keeps its old content and no temporary
// file is left behind.
base::Status Write(const std::filesystem::path& path, std::string_view data);

// WriteJSON writes value with two-space indentation and no final newline.
base::Status WriteJSON(const std::filesystem::path& path, const base::json& value);
base::Status WriteJSON(const std::filesystem::path& path, const base::ojson& value);

}  // namespace atomicfile
