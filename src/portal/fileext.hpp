// File name extensions as the upload checks judge them.
#pragma once

#include <string>
#include <string_view>

namespace portal {

// FileExt is a file name's extension: the text from its last "." onwards,
// looked for only after the last "/" or "\". Empty when the name has no
// dot there (a dot in a folder name doesn't count). The case is kept.
std::string FileExt(std::string_view name);

}  // namespace portal
