#include "archive/gzip_writer.h"

#include "archive/compressibility.h"
#include "archive/deflate_splice.h"
#include "platform/fatal_signal_cleanup.h"
#include "platform/io.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <libdeflate.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace orvanta {

namespace {

constexpr int k_level = 6;
// Each thread adds a block's input and output buffers (2 MiB) and a
// compressor; six keep the writer near 20 MiB.
constexpr unsigned k_max_threads = 6;
// Stored or compressed is decided for pieces of a file's contents of at most
// this size, each on a sample of its own.
constexpr size_t k_judged_piece = size_t{128} * 1024;

Result<void> write_bytes(int fd, const uint8_t* data, size_t size) {
  return write_all(fd,
                   std::string_view(reinterpret_cast<const char*>(data), size));
}

void put_le32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Free: owned by the caller's thread, being filled or idle. Queued: handed to
// the compressing threads. Done: compressed, waiting to be written out.
enum class BlockState { Free, Queued, Done };

// Bytes [begin, end) of a block's input.
struct Span {
  size_t begin;
  size_t end;
};

struct Block {
  std::unique_ptr<uint8_t[]> input;
  size_t input_size = 0;
  // File contents of CompressibilityTrial::k_min_size bytes or more, in order;
  // `content_from` is where the contents being written began, if they are.
  std::vector<Span> contents;
  std::optional<size_t> content_from;
  std::unique_ptr<uint8_t[]> output;
  size_t output_size = 0;
  uint32_t crc = 0;
  bool final = false;
  BlockState state = BlockState::Free;
  std::optional<Error> error;

  void end_content() {
    if (content_from &&
        input_size - *content_from >= CompressibilityTrial::k_min_size)
      contents.push_back({*content_from, input_size});
    content_from.reset();
  }
};

// What one compressing thread works with.
struct Compressor {
  struct Free {
    void operator()(libdeflate_compressor* c) const {
      libdeflate_free_compressor(c);
    }
  };
  std::unique_ptr<libdeflate_compressor, Free> deflate{
      libdeflate_alloc_compressor(k_level)};
  DeflateSplicer splicer;
  CompressibilityTrial trial;
};

// The parts of a block in order, each compressed or stored.
struct Part {
  Span span;
  bool stored;
};

} // namespace

struct GzipWriter::Shared {
  std::mutex mutex;
  std::condition_variable work; // a block was queued, or stop
  std::condition_variable done; // a block was compressed
  std::deque<uint64_t> queue;
  std::vector<Block> blocks;
  std::vector<std::thread> threads;
  bool stop = false;
  size_t output_capacity = 0;

  Block& block(uint64_t sequence) { return blocks[sequence % blocks.size()]; }
  void compress_blocks();
};

namespace {

// Cuts the block into parts: runs of file contents that barely compress are
// stored, everything else is compressed, headers included.
void plan_parts(const Block& b, CompressibilityTrial& trial,
                std::vector<Part>& parts) {
  parts.clear();
  size_t from = 0; // start of what is not placed in a part yet
  auto add = [&](Span span, bool stored) {
    if (!parts.empty() && parts.back().stored == stored &&
        parts.back().span.end == span.begin)
      parts.back().span.end = span.end;
    else
      parts.push_back({span, stored});
  };
  for (const Span& contents : b.contents) {
    for (size_t at = contents.begin; at < contents.end;) {
      size_t end = std::min(at + k_judged_piece, contents.end);
      // A short rest goes with the piece before it.
      if (contents.end - end < CompressibilityTrial::k_min_size)
        end = contents.end;
      if (trial.barely_compresses(b.input.get() + at, end - at)) {
        if (at > from)
          add({from, at}, false);
        add({at, end}, true);
        from = end;
      }
      at = end;
    }
  }
  if (from < b.input_size)
    add({from, b.input_size}, false);
}

// Compresses or stores the block's parts one after the other into its
// output: a piece of deflate stream that the next block's can follow, or,
// for the final block, the end of the stream.
Result<size_t> deflate_block(Block& b, Compressor& c, size_t capacity,
                             std::vector<Part>& parts) {
  plan_parts(b, c.trial, parts);
  if (parts.empty() && b.final)
    return write_stored_blocks(nullptr, 0, true, b.output.get());
  size_t out = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    bool final = b.final && i + 1 == parts.size();
    const uint8_t* in = b.input.get() + part.span.begin;
    size_t size = part.span.end - part.span.begin;
    if (part.stored) {
      if (stored_blocks_size(size, final) > capacity - out)
        return Error::os(ENOBUFS);
      out += write_stored_blocks(in, size, final, b.output.get() + out);
      continue;
    }
    if (!c.deflate || capacity - out <= DeflateSplicer::k_slack)
      return Error::os(ENOMEM);
    size_t n = libdeflate_deflate_compress(
        c.deflate.get(), in, size, b.output.get() + out,
        capacity - out - DeflateSplicer::k_slack);
    if (n == 0)
      return Error::os(ENOBUFS);
    if (!final) {
      TRY_ASSIGN(n, c.splicer.open_end(b.output.get() + out, n));
    }
    out += n;
  }
  return out;
}

} // namespace

void GzipWriter::Shared::compress_blocks() {
  Compressor compressor;
  std::vector<Part> parts;
  std::unique_lock lock(mutex);
  while (true) {
    work.wait(lock, [&] { return stop || !queue.empty(); });
    if (stop)
      break;
    Block& b = block(queue.front());
    queue.pop_front();
    lock.unlock();

    b.error.reset();
    b.output_size = 0;
    if (auto size = deflate_block(b, compressor, output_capacity, parts))
      b.output_size = *size;
    else
      b.error = std::move(size).error();
    b.crc =
        static_cast<uint32_t>(libdeflate_crc32(0, b.input.get(), b.input_size));

    lock.lock();
    b.state = BlockState::Done;
    done.notify_one();
  }
}

GzipWriter::GzipWriter(int fd, size_t block_size)
    : m_fd(fd), m_block_size(block_size), m_shared(std::make_unique<Shared>()) {
}

GzipWriter::~GzipWriter() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
  }
  m_shared->work.notify_all();
  for (std::thread& t : m_shared->threads)
    t.join();
}

Result<std::unique_ptr<GzipWriter>> GzipWriter::open(int fd,
                                                     std::string_view file_name,
                                                     unsigned threads,
                                                     size_t block_size) {
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, k_max_threads);
  block_size = std::max<size_t>(block_size, 1);

  std::unique_ptr<GzipWriter> writer(new GzipWriter(fd, block_size));
  Shared& shared = *writer->m_shared;
  // One block being filled, one per thread being compressed, and two more
  // so that threads need not wait while finished blocks are written out.
  shared.blocks.resize(threads + 3);
  // Room for the whole block compressed in one go, and for each further part
  // that storing some of it cuts off, with what splicing adds to each.
  size_t most_contents = block_size / CompressibilityTrial::k_min_size;
  size_t most_parts = 2 * most_contents + 1;
  shared.output_capacity =
      libdeflate_deflate_compress_bound(nullptr, block_size) +
      most_parts * (libdeflate_deflate_compress_bound(nullptr, 0) +
                    DeflateSplicer::k_slack);
  for (Block& b : shared.blocks) {
    b.input.reset(new (std::nothrow) uint8_t[block_size]);
    b.output.reset(new (std::nothrow) uint8_t[shared.output_capacity]);
    if (!b.input || !b.output)
      return Error::os(ENOMEM);
    b.contents.reserve(most_contents);
  }
  try {
    for (unsigned i = 0; i < threads; ++i)
      shared.threads.push_back(start_thread_without_fatal_signals(
          [&shared] { shared.compress_blocks(); }));
  } catch (const std::system_error& e) {
    return Error::os(e.code().value());
  }

  // ID1 ID2 CM=deflate FLG=FNAME MTIME=0 XFL=0 OS=Unix, then the name.
  std::string header = {'\x1f', '\x8b', 8, 8, 0, 0, 0, 0, 0, 3};
  header.append(file_name);
  header.push_back('\0');
  TRY(write_all(fd, header));
  return writer;
}

Error GzipWriter::fail(Error error) {
  m_error = error;
  return error;
}

Result<void> GzipWriter::write(const void* data, size_t size) {
  return put(data, size, false);
}

Result<void> GzipWriter::write_content(const void* data, size_t size) {
  return put(data, size, true);
}

Result<std::span<uint8_t>> GzipWriter::room() {
  if (m_error)
    return *m_error;
  if (m_finished)
    return Error::os(EBADF);
  if (m_shared->block(m_filling).input_size == m_block_size)
    TRY(submit(false));
  Block& b = m_shared->block(m_filling);
  return std::span<uint8_t>(b.input.get() + b.input_size,
                            m_block_size - b.input_size);
}

Result<void> GzipWriter::put(const void* data, size_t size, bool content) {
  if (m_error)
    return *m_error;
  if (m_finished)
    return Error::os(EBADF);
  auto in = static_cast<const uint8_t*>(data);
  while (size > 0) {
    Block& b = m_shared->block(m_filling);
    // A full block is handed over only when more data follows, so that the
    // last block, which ends the stream, is never empty unless all is.
    if (b.input_size == m_block_size) {
      TRY(submit(false));
      continue;
    }
    if (!content)
      b.end_content();
    else if (!b.content_from)
      b.content_from = b.input_size;
    size_t n = std::min(size, m_block_size - b.input_size);
    uint8_t* at = b.input.get() + b.input_size;
    // What was read into room() is in place already.
    if (in != at)
      std::memcpy(at, in, n);
    b.input_size += n;
    in += n;
    size -= n;
  }
  return {};
}

Result<void> GzipWriter::submit(bool final) {
  {
    std::lock_guard lock(m_shared->mutex);
    Block& b = m_shared->block(m_filling);
    b.end_content();
    b.final = final;
    b.state = BlockState::Queued;
    m_shared->queue.push_back(m_filling);
  }
  m_shared->work.notify_one();
  ++m_filling;
  // The block to fill next reuses the buffers of the block that is
  // blocks.size() older, which must be written out by now.
  uint64_t slots = m_shared->blocks.size();
  return write_out(m_filling + 1 > slots ? m_filling + 1 - slots : 0);
}

Result<void> GzipWriter::write_out(uint64_t must_reach) {
  while (m_next_out < m_filling) {
    Block& b = m_shared->block(m_next_out);
    {
      std::unique_lock lock(m_shared->mutex);
      if (m_next_out < must_reach)
        m_shared->done.wait(lock, [&] { return b.state == BlockState::Done; });
      else if (b.state != BlockState::Done)
        break;
    }
    if (b.error)
      return fail(*b.error);
    if (auto written = write_bytes(m_fd, b.output.get(), b.output_size);
        !written)
      return fail(std::move(written).error());
    m_crc = static_cast<uint32_t>(
        crc32_combine(m_crc, b.crc, static_cast<z_off_t>(b.input_size)));
    m_size += static_cast<uint32_t>(b.input_size);
    {
      std::lock_guard lock(m_shared->mutex);
      b.state = BlockState::Free;
      b.input_size = 0;
      b.contents.clear();
    }
    ++m_next_out;
  }
  return {};
}

Result<void> GzipWriter::finish() {
  if (m_error)
    return *m_error;
  if (m_finished)
    return {};
  TRY(submit(true));
  TRY(write_out(m_filling));
  uint8_t trailer[8];
  put_le32(trailer, m_crc);
  put_le32(trailer + 4, m_size);
  if (auto written = write_bytes(m_fd, trailer, sizeof trailer); !written)
    return fail(std::move(written).error());
  m_finished = true;
  return {};
}

} // namespace orvanta
