#include "archive/project_archive.h"

#include "archive/exclusion.h"
#include "archive/gzip_writer.h"
#include "archive/tar_writer.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace orvanta {

namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += name;
  return path;
}

// `path` relative to `base`, which is `path` itself or one of its ancestors
// as the walk spelled it.
std::string relative_to(const std::string& path, const std::string& base) {
  if (path.size() <= base.size())
    return {};
  size_t skip = base.size();
  if (!base.empty() && base.back() != '/')
    ++skip;
  return path.substr(skip);
}

Error metadata_error(int code, const std::string& path) {
  return Error::message(std::string(std::strerror(code)) +
                        " when getting metadata for " + path);
}

Result<void> add_put_backs(TarWriter& tar, const std::string& project_dir) {
  for (const char* name : {".env.production", ".next/cache"}) {
    std::string path = join(project_dir, name);
    struct stat st;
    // What cannot be examined is treated as absent.
    if (stat(path.c_str(), &st) != 0)
      continue;
    TRY(tar.append(path, st, name));
  }
  return {};
}

} // namespace

Result<void> write_project_archive(int fd, const std::string& project_dir,
                                   const std::string& project_name,
                                   PackingProgress* progress) {
  TRY_ASSIGN(auto gzip, GzipWriter::open(fd, project_name + ".tar"));
  auto tar = TarWriter::open(*gzip, progress);
  if (!tar) {
    // The tar writer's error is the one to report.
    (void)gzip->finish();
    return std::move(tar).error();
  }
  Result<void> added = add_dir_contents(**tar, project_dir, project_dir);
  if (added)
    added = add_put_backs(**tar, project_dir);
  // Both streams are ended even after a failure.
  Result<void> closed = (*tar)->close();
  Result<void> finished = gzip->finish();
  if (!added)
    return added;
  if (!closed)
    return closed;
  return finished;
}

Result<void> add_dir_contents(TarWriter& tar, const std::string& dir,
                              const std::string& base) {
  // The listing stays open while its subdirectories are walked: memory stays
  // small however many names a directory holds, at one descriptor per level.
  TRY_ASSIGN(DirListing listing, DirListing::open(dir));
  while (true) {
    TRY_ASSIGN(std::optional<std::string> name, listing.next());
    if (!name)
      return {};
    if (is_excluded_name(*name))
      continue;
    std::string path = join(dir, *name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      return metadata_error(errno, path);
    if (S_ISDIR(st.st_mode))
      TRY(add_dir_contents(tar, path, base));
    else
      TRY(tar.append(path, st, relative_to(path, base)));
  }
}

Result<ArchiveFile> create_archive_file(const std::string& project_name) {
  // The temp dir may be shared with other users: the archive goes into a
  // directory of our own, in a file nobody else can have made or read.
  TRY_ASSIGN(auto archive,
             PrivateTempFile::make(temp_dir(), project_name + ".tar.gz"));
  TRY_ASSIGN(Fd fd, open_fd(archive->path().c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  return ArchiveFile{std::move(archive), std::move(fd)};
}

Result<std::unique_ptr<PrivateTempFile>>
create_project_tar_gz(const std::string& project_dir,
                      const std::string& project_name) {
  TRY_ASSIGN(ArchiveFile archive, create_archive_file(project_name));
  TRY(write_project_archive(archive.fd.get(), project_dir, project_name));
  TRY(archive.fd.close());
  return std::move(archive.file);
}

} // namespace orvanta
