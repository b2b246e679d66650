#pragma once

#include "platform/error.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct archive;

namespace orvanta {

class GzipWriter;
struct PackingProgress;

// A GNU-format tar stream written into a GzipWriter. Entries take their type,
// permission bits, owner and group numbers and modification time from the
// file system; file contents are read in bounded pieces straight into the
// compressor's block. With `progress`, the entries and bytes are counted
// there and its stop request is obeyed.
class TarWriter {
public:
  static Result<std::unique_ptr<TarWriter>>
  open(GzipWriter& out, PackingProgress* progress = nullptr);
  // Closes the stream first if `close` was not called.
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Appends the object at `path`, whose metadata (links followed) is `st`,
  // as the entry `name`: a regular file with its contents, a directory as a
  // lone entry without what is in it, a device or FIFO as a header. A socket
  // is an error, and so is a stop request (ECANCELED). The header carries `st`:
  // a file that ends before `st.st_size` is an error ("<path>: file changed as
  // we read it"), one that goes on is cut there. After an error, `close` still
  // ends the stream; after a stop request, the stream is cut short.
  Result<void> append(const std::string& path, const struct stat& st,
                      const std::string& name);
  // Writes the end-of-archive blocks. The GzipWriter is left unfinished.
  Result<void> close();

private:
  TarWriter(GzipWriter& out, PackingProgress* progress);
  static ssize_t write_callback(struct archive*, void* self, const void* data,
                                size_t size);
  Error failure() const;
  Result<void> copy_contents(const std::string& path, int fd, off_t size);
  Result<void> check_stop() const;

  GzipWriter& m_out;
  PackingProgress* m_progress;
  struct archive* m_archive = nullptr;
  std::optional<Error> m_out_error;
  // Set while a file's contents pass through the tar writer.
  bool m_writing_contents = false;
};

} // namespace orvanta
