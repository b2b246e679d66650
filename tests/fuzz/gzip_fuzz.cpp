// The parallel gzip writer and its splicer on any sequence of writes, with
// any block size and number of threads: the file is one gzip member, named
// as asked, that zlib inflates to exactly the bytes written. File contents
// go in too, some of them random enough to be stored, some put straight into
// the writer's own room. Sometimes the writer is dropped unfinished instead,
// which must neither hang nor leak.

#include "archive/gzip_writer.h"
#include "fuzz_check.h"
#include "platform/fd.h"
#include "platform/io.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using orvanta::GzipWriter;

// Enough for many blocks of every size, few enough blocks to keep every run
// quick.
constexpr size_t k_max_total = 512 << 10;
constexpr size_t k_max_blocks = 64;
const std::string k_name = "fuzz.tar";

// The whole file behind `fd`.
std::string contents(int fd) {
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  auto read = orvanta::read_to_end(fd);
  FUZZ_CHECK(read);
  return std::move(read).value();
}

// The first gzip member of `gz`, inflated, when it ends exactly at the end
// of `gz`.
std::optional<std::string> inflate_one_member(const std::string& gz) {
  z_stream z{};
  FUZZ_CHECK(inflateInit2(&z, 16 + MAX_WBITS) == Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buffer[1 << 16];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole)
    return std::nullopt;
  return out;
}

// `size` bytes that do not compress, from `seed` (splitmix64); with
// `repeated`, the second half repeats the first, which does compress.
std::string random_bytes(uint64_t seed, size_t size, bool repeated) {
  std::string bytes(size, '\0');
  size_t distinct = repeated ? (size + 1) / 2 : size;
  for (size_t i = 0; i < distinct; ++i) {
    uint64_t z = (seed += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    bytes[i] = static_cast<char>(z ^ (z >> 31));
  }
  for (size_t i = distinct; i < size; ++i)
    bytes[i] = bytes[i - distinct];
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  unsigned threads = input.ConsumeIntegralInRange<unsigned>(0, 8);
  // Now and then the real block size; mostly small ones, which splice
  // more often and cost less to set up.
  size_t block_size = input.ConsumeIntegralInRange<int>(0, 15) == 0
                          ? GzipWriter::k_block_size
                          : input.ConsumeIntegralInRange<size_t>(1, 70000);
  bool finish = input.ConsumeIntegral<uint8_t>() != 0;
  const size_t max_total = std::min(k_max_total, block_size * k_max_blocks);

  orvanta::Fd file(::memfd_create("gzip-fuzz", MFD_CLOEXEC));
  FUZZ_CHECK(file.valid());
  auto writer = GzipWriter::open(file.get(), k_name, threads, block_size);
  FUZZ_CHECK(writer);

  // Pieces of the input as they are, runs of one byte (data that compresses
  // far, across blocks), repeats of the last piece, and file contents.
  std::string written;
  std::string last;
  while (input.remaining_bytes() > 0 && written.size() < max_total) {
    std::string piece;
    int kind = input.ConsumeIntegralInRange<int>(0, 4);
    if (kind == 3) {
      uint64_t seed = input.ConsumeIntegral<uint64_t>();
      size_t size = input.ConsumeIntegralInRange<size_t>(0, 200000);
      piece = random_bytes(seed, std::min(size, max_total - written.size()),
                           input.ConsumeBool());
      FUZZ_CHECK((*writer)->write_content(piece.data(), piece.size()));
      written += piece;
      continue;
    }
    if (kind == 4) {
      // As a file is read: into the writer's room, and taken from there.
      auto room = (*writer)->room();
      FUZZ_CHECK(room && !room->empty());
      piece = input.ConsumeRandomLengthString(
          std::min(room->size(), max_total - written.size()));
      std::copy(piece.begin(), piece.end(), room->begin());
      FUZZ_CHECK((*writer)->write_content(room->data(), piece.size()));
      written += piece;
      continue;
    }
    switch (kind) {
    case 0:
      piece = input.ConsumeRandomLengthString(4096);
      last = piece;
      break;
    case 1: {
      char byte = input.ConsumeIntegral<char>();
      piece.assign(input.ConsumeIntegralInRange<size_t>(0, 200000), byte);
      break;
    }
    case 2:
      for (int n = input.ConsumeIntegralInRange<int>(1, 64); n > 0; --n)
        piece += last;
      break;
    }
    piece.resize(std::min(piece.size(), max_total - written.size()));
    FUZZ_CHECK((*writer)->write(piece.data(), piece.size()));
    written += piece;
  }
  if (!finish)
    return 0; // the writer is destroyed with blocks still in flight

  FUZZ_CHECK((*writer)->finish());
  std::string gz = contents(file.get());
  std::string header("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10);
  header += k_name + '\0';
  FUZZ_CHECK(gz.compare(0, header.size(), header) == 0);
  auto inflated = inflate_one_member(gz);
  FUZZ_CHECK(inflated && *inflated == written);
  return 0;
}
