#include "archive/tar_writer.h"

#include "archive/gzip_writer.h"
#include "platform/fd.h"
#include "platform/io.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvanta {

namespace {

constexpr size_t k_buffer_size = size_t{256} * 1024;

struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

} // namespace

TarWriter::TarWriter(GzipWriter& out)
    : m_out(out), m_buffer(new char[k_buffer_size]) {}

TarWriter::~TarWriter() {
  if (m_archive)
    archive_write_free(m_archive);
}

Result<std::unique_ptr<TarWriter>> TarWriter::open(GzipWriter& out) {
  std::unique_ptr<TarWriter> tar(new TarWriter(out));
  tar->m_archive = archive_write_new();
  if (!tar->m_archive)
    return Error::os(ENOMEM);
  if (archive_write_set_format_gnutar(tar->m_archive) != ARCHIVE_OK ||
      archive_write_open(tar->m_archive, tar.get(), nullptr, write_callback,
                         nullptr) != ARCHIVE_OK)
    return tar->failure();
  return tar;
}

ssize_t TarWriter::write_callback(struct archive* archive, void* self,
                                  const void* data, size_t size) {
  auto tar = static_cast<TarWriter*>(self);
  Result<void> written = tar->m_out.write(data, size);
  if (!written) {
    const Error& error = written.error();
    archive_set_error(archive, error.code(), "%s", error.text().c_str());
    tar->m_out_error = error;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

Error TarWriter::failure() const {
  if (m_out_error)
    return *m_out_error;
  int code = archive_errno(m_archive);
  if (code > 0)
    return Error::os(code);
  const char* text = archive_error_string(m_archive);
  return Error::message(text ? text : "the tar writer failed");
}

Result<void> TarWriter::append(const std::string& path, const struct stat& st,
                               const std::string& name) {
  if (S_ISSOCK(st.st_mode))
    return Error::message(path + ": socket can not be archived");

  Fd file;
  if (S_ISREG(st.st_mode)) {
    TRY_ASSIGN(file, open_fd(path.c_str(), O_RDONLY));
  }
  int fd = file.get();

  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  if (!entry)
    return Error::os(ENOMEM);
  archive_entry_copy_stat(entry.get(), &st);
  archive_entry_copy_pathname(entry.get(), name.c_str());
  if (fd < 0)
    archive_entry_set_size(entry.get(), 0);
  if (archive_write_header(m_archive, entry.get()) < ARCHIVE_WARN)
    return failure();
  if (fd >= 0)
    TRY(copy_contents(path, fd, st.st_size));
  if (archive_write_finish_entry(m_archive) < ARCHIVE_WARN)
    return failure();
  return {};
}

Result<void> TarWriter::copy_contents(const std::string& path, int fd,
                                      off_t size) {
  // A file that has grown is cut at the size in its header. One that has
  // shrunk would be padded with zeros by the writer: a corrupt file on the
  // server, so it is an error.
  while (size > 0) {
    size_t want = static_cast<size_t>(
        std::min<off_t>(size, static_cast<off_t>(k_buffer_size)));
    TRY_ASSIGN(size_t n, read_some(fd, m_buffer.get(), want));
    if (n == 0)
      return Error::message(path + ": file changed as we read it");
    if (archive_write_data(m_archive, m_buffer.get(), n) < 0)
      return failure();
    size -= static_cast<off_t>(n);
  }
  return {};
}

Result<void> TarWriter::close() {
  if (archive_write_close(m_archive) != ARCHIVE_OK)
    return failure();
  return {};
}

} // namespace orvanta
