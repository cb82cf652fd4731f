// The subfolder walk alone: prints how many folders CollectSubFolders finds
// below the root given, the root included.

#include <cstdio>

#include "engine/roots/subfolders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk ROOT\n");
    return 64;
  }
  std::printf("%zu\n", tandemark::CollectSubFolders(argv[1], false).size());
  return 0;
}
