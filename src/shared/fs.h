#pragma once

#include "error.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvanta {

// The whole file's bytes.
Result<std::string> read_file(const std::string& path);

// Create `path` with `mode` and any missing parent with mode 0777, both
// before the umask. An existing directory is no error and keeps its mode.
Result<void> create_dirs(const std::string& path, unsigned mode = 0777);

// Replace `path` by `content` so that a reader sees either the old or the new
// file, never a torn one: a temporary file beside it is written, synced and
// renamed over it. A new file gets mode 0666 before the umask, an existing one
// keeps its mode. `rename_file` is the rename step.
Result<void> replace_file(const std::string& path, std::string_view content,
                          int (*rename_file)(const char*,
                                             const char*) = nullptr);

// Reads up to `size` bytes, trying again when interrupted; 0 at the end.
Result<size_t> read_some(int fd, void* buffer, size_t size);

// Reads `fd` to its end through a buffer of `buffer_size` bytes and hands
// each chunk to `sink`; stops at the first error of either.
Result<void>
read_all(int fd, size_t buffer_size,
         const std::function<Result<void>(std::string_view)>& sink);

// Writes all of `data` to `fd`.
Result<void> write_all(int fd, std::string_view data);

// A new file beside `path`, created exclusively with `mode` before the
// umask, to be written and then renamed over `path`.
struct TempFile {
  int fd = -1;
  std::string path;
};
Result<TempFile> create_temp_beside(const std::string& path, unsigned mode);

// Makes a rename in `dir` durable; a failure here loses nothing.
void sync_dir(const std::string& dir);

bool path_exists(const std::string& path);

// Everything before the last "/" of `path`, or "." when there is none.
std::string parent_dir(const std::string& path);

} // namespace orvanta
