#include "archive/deflate_splice.h"
#include "archive/gzip_writer.h"
#include "archive_test_support.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

namespace orvanta {
namespace {

using namespace test_support;

struct Inflated {
  bool complete = false; // the first gzip member ended
  size_t left_over = 0;  // bytes after the end of that member
  std::string data;
};

// Inflates the first gzip member of `gz` only.
Inflated inflate_first_member(const std::string& gz) {
  Inflated result;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return result;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buffer[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    result.data.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  result.complete = rc == Z_STREAM_END;
  result.left_over = z.avail_in;
  inflateEnd(&z);
  return result;
}

// Compresses `data` in pieces of `chunk` bytes into `path`.
Result<void> gzip_to(const std::string& path, const std::string& data,
                     unsigned threads, size_t block_size, size_t chunk) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return Error::last_os();
  auto writer = GzipWriter::open(fd, "data.tar", threads, block_size);
  Result<void> result =
      writer ? Result<void>() : Result<void>(std::move(writer).error());
  for (size_t at = 0; result && at < data.size(); at += chunk)
    result =
        (*writer)->write(data.data() + at, std::min(chunk, data.size() - at));
  if (result)
    result = (*writer)->finish();
  close(fd);
  return result;
}

TEST(GzipWriter, HeaderNamesTheFileAndSetsNoOtherField) {
  ScratchDir dir;
  ASSERT_TRUE(gzip_to(dir / "a.gz", "hello", 0, GzipWriter::k_block_size, 5));
  std::string gz = contents_of(dir / "a.gz");
  const std::string expected("\x1f\x8b\x08\x08\0\0\0\0\0\x03"
                             "data.tar\0",
                             19);
  EXPECT_EQ(gz.substr(0, expected.size()), expected);
  // The trailer: CRC-32 and size, little-endian.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>("hello"), 5);
  std::string trailer(8, '\0');
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<char>(crc >> (8 * i));
    trailer[4 + i] = static_cast<char>(5 >> (8 * i));
  }
  EXPECT_EQ(gz.substr(gz.size() - 8), trailer);
}

// Every way the input can fall into blocks: one block, many blocks spliced
// at every possible bit offset, a last block that is exactly full, nothing.
TEST(GzipWriter, RoundTripIsOneMember) {
  struct Case {
    const char* name;
    size_t size;
    unsigned threads;
    size_t block_size;
    size_t chunk;
  };
  const size_t mib = 1 << 20;
  const Case cases[] = {
      {"several default blocks", 5 * mib + 12345, 0, GzipWriter::k_block_size,
       10240},
      {"last block exactly full", 3 * mib, 2, GzipWriter::k_block_size, mib},
      {"small blocks, one thread", 400000, 1, 4096, 777},
      {"small blocks, many threads", 400000, 8, 1000, 65536},
      {"one byte per block", 3000, 3, 1, 1},
      {"fits in one block", 1000, 0, GzipWriter::k_block_size, 1000},
      {"empty", 0, 0, GzipWriter::k_block_size, 1},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = mixed_data(c.size, static_cast<uint32_t>(c.size));
    ASSERT_TRUE(gzip_to(dir / "a.gz", data, c.threads, c.block_size, c.chunk));
    Inflated inflated = inflate_first_member(contents_of(dir / "a.gz"));
    EXPECT_TRUE(inflated.complete);
    EXPECT_EQ(inflated.left_over, 0u);
    EXPECT_TRUE(inflated.data == data);
  }
}

TEST(GzipWriter, RealToolsReadIt) {
  ScratchDir dir;
  std::string data = mixed_data(4 * (1 << 20) + 99, 7);
  write_file(dir / "data", data);
  ASSERT_TRUE(gzip_to(dir / "a.gz", data, 2, GzipWriter::k_block_size, 10240));
  EXPECT_EQ(run("gzip -t " + dir / "a.gz").status, 0);
  EXPECT_EQ(
      run("gunzip -c " + dir / "a.gz" + " | cmp - " + dir / "data").status, 0);
  // Python's zlib stops at the end of the first member and keeps the rest.
  EXPECT_EQ(run("/usr/bin/python3 -c 'import sys, zlib\n"
                "d = zlib.decompressobj(31)\n"
                "out = d.decompress(open(sys.argv[1], \"rb\").read())\n"
                "assert d.eof and not d.unused_data\n"
                "assert out == open(sys.argv[2], \"rb\").read()' " +
                dir / "a.gz" + " " + dir / "data")
                .status,
            0);
}

TEST(GzipWriter, WriteFailureIsReportedAndSticks) {
  ScratchDir dir;
  int fd = open((dir / "a.gz").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  auto writer = GzipWriter::open(fd, "data.tar", 2, 65536);
  ASSERT_TRUE(writer);
  BreakWrites broken(fd);

  std::string data = mixed_data(1 << 20, 3);
  Result<void> result = (*writer)->write(data.data(), data.size());
  if (result)
    result = (*writer)->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Os);
  EXPECT_EQ(result.error().code(), EPIPE);
  Result<void> again = (*writer)->write("x", 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), EPIPE);

  auto no_header = GzipWriter::open(fd, "data.tar");
  ASSERT_FALSE(no_header);
  EXPECT_EQ(no_header.error().code(), EPIPE);
  close(fd);
}

// Writes of every size, from one byte to several blocks at once, with blocks
// small enough that every thread has some in flight.
TEST(GzipWriter, WritesOfEverySizeOnEveryThreadCount) {
  ScratchDir dir;
  std::string data = mixed_data(3 << 20, 5);
  for (unsigned threads : {1u, 2u, 6u}) {
    for (size_t block :
         {size_t{4096}, size_t{100000}, GzipWriter::k_block_size}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                   std::to_string(block));
      int fd = open((dir / "a.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      auto writer = GzipWriter::open(fd, "data.tar", threads, block);
      ASSERT_TRUE(writer);
      const size_t sizes[] = {1,     7,         4096,          block - 1,
                              block, block + 1, 3 * block + 5, 1 << 20};
      size_t at = 0;
      for (size_t i = 0; at < data.size(); ++i) {
        size_t n = std::min(sizes[i % std::size(sizes)], data.size() - at);
        ASSERT_TRUE((*writer)->write(data.data() + at, n));
        at += n;
      }
      ASSERT_TRUE((*writer)->finish());
      writer->reset();
      close(fd);
      Inflated inflated = inflate_first_member(read_file(dir / "a.gz"));
      EXPECT_TRUE(inflated.complete);
      EXPECT_EQ(inflated.left_over, 0u);
      EXPECT_TRUE(inflated.data == data);
    }
  }
}

// The file fails after some blocks have gone out, while others are being
// compressed: the error comes back from a later write or from finish, and
// stays.
TEST(GzipWriter, FailureInTheMiddleOfTheStream) {
  ScratchDir dir;
  std::string data = mixed_data(4 << 20, 9);
  for (unsigned threads : {1u, 3u, 6u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    int fd = open((dir / "a.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = GzipWriter::open(fd, "data.tar", threads, 65536);
    ASSERT_TRUE(writer);
    const size_t before = 1 << 20;
    for (size_t at = 0; at < before; at += 10000)
      ASSERT_TRUE((*writer)->write(data.data() + at,
                                   std::min<size_t>(10000, before - at)));
    BreakWrites broken(fd);

    Result<void> result;
    for (size_t at = before; result && at < data.size(); at += 10000)
      result = (*writer)->write(data.data() + at,
                                std::min<size_t>(10000, data.size() - at));
    if (result)
      result = (*writer)->finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EPIPE);
    Result<void> again = (*writer)->finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), EPIPE);
    writer->reset();
    close(fd);
  }
}

// Dropping a writer that was never finished, with blocks still queued or
// being compressed, ends its threads and writes nothing more.
TEST(GzipWriter, DroppedUnfinishedWithBlocksInFlight) {
  ScratchDir dir;
  std::string data = mixed_data(2 << 20, 13);
  struct Case {
    unsigned threads;
    size_t block_size;
    size_t written;
  };
  const Case cases[] = {
      {1, 1, 20000},          {2, 4096, data.size()},
      {6, 4096, data.size()}, {6, GzipWriter::k_block_size, data.size()},
      {6, 65536, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, blocks of " +
                 std::to_string(c.block_size) + ", " +
                 std::to_string(c.written) + " bytes");
    int fd = open((dir / "a.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = GzipWriter::open(fd, "data.tar", c.threads, c.block_size);
    ASSERT_TRUE(writer);
    for (size_t at = 0; at < c.written; at += 5000)
      ASSERT_TRUE((*writer)->write(data.data() + at,
                                   std::min<size_t>(5000, c.written - at)));
    off_t size = lseek(fd, 0, SEEK_END);
    writer->reset();
    EXPECT_EQ(lseek(fd, 0, SEEK_END), size);
    close(fd);
  }
}

TEST(DeflateSplicer, RejectsWhatIsNotOneCompleteStream) {
  std::string data = mixed_data(50000, 11);
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()) +
                           DeflateSplicer::k_slack + 1);
  size_t n = libdeflate_deflate_compress(c, data.data(), data.size(),
                                         out.data(), out.size());
  libdeflate_free_compressor(c);
  ASSERT_GT(n, 10u);

  DeflateSplicer splicer;
  std::vector<uint8_t> truncated = out;
  EXPECT_FALSE(splicer.open_end(truncated.data(), n - 3));
  std::vector<uint8_t> trailing = out;
  trailing[n] = 0x55;
  EXPECT_FALSE(splicer.open_end(trailing.data(), n + 1));
  // The splicer is reusable after a failure.
  EXPECT_TRUE(splicer.open_end(out.data(), n));
}

} // namespace
} // namespace orvanta
