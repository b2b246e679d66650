#pragma once

// The project archive: the directory packed into one .tar.gz, compressed on
// all cores.

#include "platform/error.h"
#include "platform/fd.h"
#include "platform/private_temp_file.h"

#include <memory>
#include <string>

namespace orvanta {

class TarWriter;
struct PackingProgress;

// Packs the project directory into "<project_name>.tar.gz", created with
// mode 0600 in a new private directory inside the temp dir (TMPDIR, else the
// per-user temporary directory, else /tmp), and hands the file over: dropping
// it removes the file and its directory. Nothing is left behind on failure.
Result<std::unique_ptr<PrivateTempFile>>
create_project_tar_gz(const std::string& project_dir,
                      const std::string& project_name);

// The empty file of create_project_tar_gz, open for writing.
struct ArchiveFile {
  std::unique_ptr<PrivateTempFile> file;
  Fd fd;
};
Result<ArchiveFile> create_archive_file(const std::string& project_name);

// Writes the archive of the project directory to `fd`, one gzip member whose
// header names "<project_name>.tar". It holds the files under the project
// directory except the excluded names, then ".env.production" and
// ".next/cache" (a lone directory entry) when they are directly in the
// project directory. On failure both streams are still ended: `fd` holds a
// valid archive of what was met before. With `progress`, the packing counts
// there and stops when asked, failing with ECANCELED; the gzip member is then
// ended, the tar stream in it cut short.
Result<void> write_project_archive(int fd, const std::string& project_dir,
                                   const std::string& project_name,
                                   PackingProgress* progress = nullptr);

// Adds the files under `dir`, which is `base` or lies below it, to `tar` in
// directory-listing order, named relative to `base`. Links are followed;
// directories are entered but get no entry of their own; excluded names are
// skipped with everything below them.
Result<void> add_dir_contents(TarWriter& tar, const std::string& dir,
                              const std::string& base);

} // namespace orvanta
