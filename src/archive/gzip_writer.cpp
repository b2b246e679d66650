#include "archive/gzip_writer.h"

#include "archive/deflate_splice.h"
#include "platform/io.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <libdeflate.h>
#include <mutex>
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

struct Block {
  std::unique_ptr<uint8_t[]> input;
  size_t input_size = 0;
  std::unique_ptr<uint8_t[]> output;
  size_t output_size = 0;
  uint32_t crc = 0;
  bool final = false;
  BlockState state = BlockState::Free;
  std::optional<Error> error;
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

void GzipWriter::Shared::compress_blocks() {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(k_level);
  DeflateSplicer splicer;
  std::unique_lock lock(mutex);
  while (true) {
    work.wait(lock, [&] { return stop || !queue.empty(); });
    if (stop)
      break;
    Block& b = block(queue.front());
    queue.pop_front();
    lock.unlock();

    b.error.reset();
    b.output_size = compressor ? libdeflate_deflate_compress(
                                     compressor, b.input.get(), b.input_size,
                                     b.output.get(),
                                     output_capacity - DeflateSplicer::k_slack)
                               : 0;
    if (b.output_size == 0) {
      b.error = Error::os(ENOMEM);
    } else if (!b.final) {
      auto size = splicer.open_end(b.output.get(), b.output_size);
      if (size)
        b.output_size = *size;
      else
        b.error = std::move(size).error();
    }
    b.crc =
        static_cast<uint32_t>(libdeflate_crc32(0, b.input.get(), b.input_size));

    lock.lock();
    b.state = BlockState::Done;
    done.notify_one();
  }
  libdeflate_free_compressor(compressor);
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
  shared.output_capacity =
      libdeflate_deflate_compress_bound(nullptr, block_size) +
      DeflateSplicer::k_slack;
  for (Block& b : shared.blocks) {
    b.input.reset(new (std::nothrow) uint8_t[block_size]);
    b.output.reset(new (std::nothrow) uint8_t[shared.output_capacity]);
    if (!b.input || !b.output)
      return Error::os(ENOMEM);
  }
  try {
    for (unsigned i = 0; i < threads; ++i)
      shared.threads.emplace_back([&shared] { shared.compress_blocks(); });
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
    size_t n = std::min(size, m_block_size - b.input_size);
    std::memcpy(b.input.get() + b.input_size, in, n);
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
