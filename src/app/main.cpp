// Fernquill's entry point.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int code = fernquill::run(args);
  // Everything that must last is written by now. Background work that
  // ends with the process (an upload, a thumbnail) may still be running,
  // so the process ends without tearing down statics under its feet.
  std::fflush(nullptr);
  std::quick_exit(code);
}
