// Packs a project directory as `push` does, into the file given.
// Used by bench/run to time the archiver against tar and pigz.
#include "archive/project_archive.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: archive_bench PROJECT_DIR PROJECT_NAME OUTPUT\n");
    return 2;
  }
  int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  auto written = orvanta::write_project_archive(fd, argv[1], argv[2]);
  if (::close(fd) != 0 && written) {
    std::perror(argv[3]);
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "Error: %s\n", written.error().debug().c_str());
    return 1;
  }
  return 0;
}
