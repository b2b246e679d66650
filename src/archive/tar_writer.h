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

// A GNU-format tar stream written into a GzipWriter. Entries take their type,
// permission bits, owner and group numbers and modification time from the
// file system; file contents are copied in bounded pieces.
class TarWriter {
public:
  static Result<std::unique_ptr<TarWriter>> open(GzipWriter& out);
  // Closes the stream first if `close` was not called.
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Appends the object at `path`, whose metadata (links followed) is `st`,
  // as the entry `name`: a regular file with its contents, a directory as a
  // lone entry without what is in it, a device or FIFO as a header. A socket
  // is an error. The header carries `st`: a file that ends before
  // `st.st_size` is an error ("<path>: file changed as we read it"), one that
  // goes on is cut there. After an error, `close` still ends the stream.
  Result<void> append(const std::string& path, const struct stat& st,
                      const std::string& name);
  // Writes the end-of-archive blocks. The GzipWriter is left unfinished.
  Result<void> close();

private:
  explicit TarWriter(GzipWriter& out);
  static ssize_t write_callback(struct archive*, void* self, const void* data,
                                size_t size);
  Error failure() const;
  Result<void> copy_contents(const std::string& path, int fd, off_t size);

  GzipWriter& m_out;
  struct archive* m_archive = nullptr;
  std::optional<Error> m_out_error;
  std::unique_ptr<char[]> m_buffer;
};

} // namespace orvanta
