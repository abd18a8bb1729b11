// Fernquill's entry point.
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  std::string_view first = argc > 1 ? argv[1] : "";
  (void)first;
  return 0;
}
