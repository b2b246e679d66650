#include "archive/tar_writer.h"

#include "archive/gzip_writer.h"
#include "archive/packing_progress.h"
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

struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

} // namespace

TarWriter::TarWriter(GzipWriter& out, PackingProgress* progress)
    : m_out(out), m_progress(progress) {}

TarWriter::~TarWriter() {
  if (m_archive)
    archive_write_free(m_archive);
}

Result<std::unique_ptr<TarWriter>> TarWriter::open(GzipWriter& out,
                                                   PackingProgress* progress) {
  std::unique_ptr<TarWriter> tar(new TarWriter(out, progress));
  tar->m_archive = archive_write_new();
  if (!tar->m_archive)
    return Error::os(ENOMEM);
  // Unblocked: every write reaches the callback at once and whole, with no
  // copy in between, and a file's contents arrive apart from the headers.
  if (archive_write_set_format_gnutar(tar->m_archive) != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(tar->m_archive, 0) != ARCHIVE_OK ||
      archive_write_open(tar->m_archive, tar.get(), nullptr, write_callback,
                         nullptr) != ARCHIVE_OK)
    return tar->failure();
  return tar;
}

ssize_t TarWriter::write_callback(struct archive* archive, void* self,
                                  const void* data, size_t size) {
  auto tar = static_cast<TarWriter*>(self);
  // After a stop request nothing more is written, not even the zeros that
  // closing would pad an unfinished entry with, however large.
  Result<void> written = tar->check_stop();
  if (written)
    written = tar->m_writing_contents ? tar->m_out.write_content(data, size)
                                      : tar->m_out.write(data, size);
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
  TRY(check_stop());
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
  if (m_progress)
    m_progress->files.fetch_add(1, std::memory_order_relaxed);
  return {};
}

Result<void> TarWriter::check_stop() const {
  if (m_progress && m_progress->stop.load(std::memory_order_relaxed))
    return Error::os(ECANCELED);
  return {};
}

Result<void> TarWriter::copy_contents(const std::string& path, int fd,
                                      off_t size) {
  // A file that has grown is cut at the size in its header. One that has
  // shrunk would be padded with zeros by the writer: a corrupt file on the
  // server, so it is an error.
  while (size > 0) {
    TRY(check_stop());
    TRY_ASSIGN(std::span<uint8_t> room, m_out.room());
    size_t want = static_cast<size_t>(
        std::min<off_t>(size, static_cast<off_t>(room.size())));
    TRY_ASSIGN(size_t n, read_some(fd, room.data(), want));
    if (n == 0)
      return Error::message(path + ": file changed as we read it");
    m_writing_contents = true;
    la_ssize_t written = archive_write_data(m_archive, room.data(), n);
    m_writing_contents = false;
    if (written < 0)
      return failure();
    size -= static_cast<off_t>(n);
    if (m_progress)
      m_progress->bytes.fetch_add(n, std::memory_order_relaxed);
  }
  return {};
}

Result<void> TarWriter::close() {
  if (archive_write_close(m_archive) != ARCHIVE_OK)
    return failure();
  return {};
}

} // namespace orvanta
