// A built font atlas kept on disk: its pixels, glyphs and metrics, so that a
// later start loads it instead of rasterising every face and size again.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

struct ImFontAtlas;

namespace ui {

// SaveAtlas writes a built atlas to file (through a ".tmp" name moved into
// place), recording key: the description of everything the atlas was built
// from. Other atlas files in the same folder are removed.
base::Status SaveAtlas(const ImFontAtlas& atlas, const std::string& key, const std::filesystem::path& file);

// LoadAtlas fills atlas from file when the file was saved under the same key
// and reads back whole; the fonts come in the order they were added when the
// atlas was built. On false the atlas is left cleared.
bool LoadAtlas(ImFontAtlas& atlas, const std::string& key, const std::filesystem::path& file);

}  // namespace ui
