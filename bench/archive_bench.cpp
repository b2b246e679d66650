// Packs a project directory as `push` does and prints the archive's path.
// Used by bench/run to time the archiver against tar and pigz.
#include "archive/project_archive.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: archive_bench PROJECT_DIR PROJECT_NAME\n");
    return 2;
  }
  auto path = orvanta::create_project_tar_gz(argv[1], argv[2]);
  if (!path) {
    std::fprintf(stderr, "Error: %s\n", path.error().debug().c_str());
    return 1;
  }
  std::printf("%s\n", path->c_str());
  return 0;
}
