#pragma once

// Files and directories: reading, writing durably, replacing atomically.

#include "platform/error.h"
#include "platform/fd.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvanta {

// The whole file's bytes.
Result<std::string> read_file(const std::string& path);

// Create `path` with `mode` and any missing parent with 0777, both before
// the umask. An existing directory is no error and keeps its mode.
Result<void> create_dirs(const std::string& path, unsigned mode = 0777);

// Replace `path` so that a reader sees either the old or the new file, never
// a torn one: `fill` writes the new content into a new file beside it (mode
// 0666 before the umask), which is synced and renamed over `path`. On any
// failure the new file is removed and `path` is untouched. `rename_file` is
// the rename step (tests make it fail).
using RenameFunction = int (*)(const char*, const char*);
Result<void> replace_atomically(const std::string& path,
                                const std::function<Result<void>(int fd)>& fill,
                                RenameFunction rename_file = nullptr);

// replace_atomically with `content`. A new file gets mode 0666 before the
// umask, an existing one keeps its mode.
Result<void> replace_file(const std::string& path, std::string_view content,
                          RenameFunction rename_file = nullptr);

// replace_atomically with a copy of `from` and its permission bits.
Result<void> copy_into_place(const std::string& from, const std::string& to);

// Create or empty `path` (mode 0666 before the umask), write `content` and
// sync it to the storage device.
Result<void> write_file_synced(const std::string& path,
                               std::string_view content);

// Write the bytes of `from` over `to` in place and give `to` the permission
// bits of `from`; synced.
Result<void> copy_file(const std::string& from, const std::string& to);

// Rename `from` over `to` (atomic within one file system) and make the
// rename durable.
Result<void> rename_synced(const std::string& from, const std::string& to);

// A new file beside `path`, created exclusively with `mode` before the
// umask, to be written and then renamed over `path`.
struct TempFile {
  Fd fd;
  std::string path;
};
Result<TempFile> create_temp_beside(const std::string& path, unsigned mode);

// Makes a rename in `dir` durable; a failure here loses nothing.
void sync_dir(const std::string& dir);

bool path_exists(const std::string& path);

// The absolute path with every link, "." and ".." resolved; the file must
// exist.
Result<std::string> canonical_path(const std::string& path);

// Everything before the last "/" of `path`, or "." when there is none.
std::string parent_dir(const std::string& path);

} // namespace orvanta
