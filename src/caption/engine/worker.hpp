// The caption worker: the program started with "__caption-worker".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace engine {

// RunWorker runs the caption worker on in and out until its input ends and
// returns the process exit code: 0 when it ended normally, 1 on failure.
int RunWorker(const std::vector<std::string>& args, std::FILE* in, std::FILE* out);

}  // namespace engine
