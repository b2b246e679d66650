/*
 * Tests a gzip writer that compresses its input in blocks on worker threads and splices the
 * deflate output into one gzip member, along with the helpers it relies on. Those helpers are a
 * deflate splicer that reopens a finished stream, stored-block writers, and a trial that decides
 * whether data is worth compressing. Most tests write through GzipWriter::open, then write or
 * write_content, then finish. They check the file with zlib, libdeflate or the command-line tools.
 * Other tests break the descriptor partway, drop the writer unfinished, or inspect its threads'
 * signal masks.
 */
#include "archive/compressibility.h"
#include "archive/deflate_splice.h"
#include "archive/gzip_writer.h"
#include "archive_test_support.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <random>
#include <zlib.h>

#ifdef __linux__
#include <sys/syscall.h>
#endif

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
  // A failed inflateInit2 returns with complete false and no data, which callers see as a broken
  // member.
  Inflated result;
  z_stream z{};
  // Adding 16 to the window bits tells zlib to expect and check a gzip header and trailer rather
  // than a zlib one.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return result;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buffer[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    // Each pass drains up to 64 KiB of output; the loop ends on Z_STREAM_END at the member's end,
    // or on any error or Z_BUF_ERROR when the input runs out early.
    rc = inflate(&z, Z_NO_FLUSH);
    result.data.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  result.complete = rc == Z_STREAM_END;
  // Whatever input zlib did not consume after the member's end counts as trailing bytes, so a
  // second member or junk shows up here.
  result.left_over = z.avail_in;
  inflateEnd(&z);
  return result;
}

// The file at `path` is one gzip member, nothing after it, holding `data`.
void expect_one_member_of(const std::string& path, const std::string& data) {
  Inflated inflated = inflate_first_member(contents_of(path));
  EXPECT_TRUE(inflated.complete);
  EXPECT_EQ(inflated.left_over, 0u);
  EXPECT_TRUE(inflated.data == data);
}

// Compresses `data` in pieces of `chunk` bytes into `path`.
Result<void> gzip_to(const std::string& path, const std::string& data,
                     unsigned threads, size_t block_size, size_t chunk) {
  // O_TRUNC matters because tests reuse the same path; old bytes past the new end would otherwise
  // read as trailing data.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return Error::last_os();
  auto writer = GzipWriter::open(fd, "data.tar", threads, block_size);
  // If open failed, the error is carried in result, so the write loop and finish are skipped but
  // the descriptor is still closed.
  Result<void> result =
      writer ? Result<void>() : Result<void>(std::move(writer).error());
  // The last piece is shortened to what remains: 5 bytes with chunk 2 go out as 2, 2 and 1. Empty
  // data writes nothing and goes straight to finish.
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
  // The literal holds zero bytes, so its length, 10 fixed header bytes plus the 8-character name
  // and its terminator, is given explicitly rather than found by strlen.
  const std::string expected("\x1f\x8b\x08\x08\0\0\0\0\0\x03"
                             "data.tar\0",
                             19);
  EXPECT_EQ(gz.substr(0, expected.size()), expected);
  // The trailer: CRC-32 and size, little-endian.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>("hello"), 5);
  std::string trailer(8, '\0');
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<char>(crc >> (8 * i));
    // The size 5 fits in the first byte, so shifting it by 8, 16 or 24 leaves the other three size
    // bytes zero.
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
  // The cases mix sizes, thread counts, block sizes and write chunks. Writes then arrive out of
  // step with block boundaries, down to one byte per block, and for empty input no block holds any
  // data.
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
    // Seeding with the size gives each case different content, so a splice bug cannot hide behind
    // identical data.
    std::string data = mixed_data(c.size, static_cast<uint32_t>(c.size));
    ASSERT_TRUE(gzip_to(dir / "a.gz", data, c.threads, c.block_size, c.chunk));
    expect_one_member_of(dir / "a.gz", data);
  }
}

TEST(GzipWriter, RealToolsReadIt) {
  ScratchDir dir;
  // The 99 extra bytes keep the input off any multiple of a power-of-two block size, so the last
  // block is partly full.
  std::string data = mixed_data(4 * (1 << 20) + 99, 7);
  write_file(dir / "data", data);
  ASSERT_TRUE(gzip_to(dir / "a.gz", data, 2, GzipWriter::k_block_size, 10240));
  // gzip -t only checks integrity; the gunzip pipe into cmp also proves the bytes match the source
  // file.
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
  // From here on, writes to fd are expected to fail with EPIPE for as long as broken lives.
  BreakWrites broken(fd);

  std::string data = mixed_data(1 << 20, 3);
  // A 1 MiB write may be accepted before any block reaches the file, so the error may only surface
  // from finish; either way one of them must fail.
  Result<void> result = (*writer)->write(data.data(), data.size());
  if (result)
    result = (*writer)->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Os);
  EXPECT_EQ(result.error().code(), EPIPE);
  // The failure is kept in the writer, so a later one-byte write reports the same error instead of
  // trying again.
  Result<void> again = (*writer)->write("x", 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), EPIPE);

  // Opening a second writer on the broken descriptor is expected to fail at once with EPIPE, since
  // even the header cannot be written.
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
      // The sizes are used in turn, wrapping around: one byte below, at and above the block size
      // test each boundary, and 3 * block + 5 and 1 MiB hand several blocks over in one call.
      const size_t sizes[] = {1,     7,         4096,          block - 1,
                              block, block + 1, 3 * block + 5, 1 << 20};
      size_t at = 0;
      for (size_t i = 0; at < data.size(); ++i) {
        size_t n = std::min(sizes[i % std::size(sizes)], data.size() - at);
        ASSERT_TRUE((*writer)->write(data.data() + at, n));
        at += n;
      }
      ASSERT_TRUE((*writer)->finish());
      // The writer is dropped before the descriptor is closed and the file is read back.
      writer->reset();
      close(fd);
      expect_one_member_of(dir / "a.gz", data);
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
    // With 64 KiB blocks, this first 1 MiB is 16 blocks, enough for some to be written before the
    // descriptor breaks.
    const size_t before = 1 << 20;
    for (size_t at = 0; at < before; at += 10000)
      ASSERT_TRUE((*writer)->write(data.data() + at,
                                   std::min<size_t>(10000, before - at)));
    BreakWrites broken(fd);

    Result<void> result;
    // The loop stops at the first failed write, and finish is tried only if every write succeeded.
    for (size_t at = before; result && at < data.size(); at += 10000)
      result = (*writer)->write(data.data() + at,
                                std::min<size_t>(10000, data.size() - at));
    if (result)
      result = (*writer)->finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EPIPE);
    // A second finish must report the stored error again rather than succeed or report a new one.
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
  // The cases cover a 1-byte block size with 20000 bytes queued, writes of the whole 2 MiB at
  // several block sizes, and a writer that got no data at all.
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
    // Seeking to the end reports the file's size, taken just before the writer is dropped.
    off_t size = lseek(fd, 0, SEEK_END);
    writer->reset();
    // An unchanged size means destroying an unfinished writer wrote no more blocks and no trailer.
    EXPECT_EQ(lseek(fd, 0, SEEK_END), size);
    close(fd);
  }
}

TEST(DeflateSplicer, RejectsWhatIsNotOneCompleteStream) {
  std::string data = mixed_data(50000, 11);
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  // The buffer leaves DeflateSplicer::k_slack plus one spare byte past the compressed data, room
  // for the one trailing byte appended below.
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()) +
                           DeflateSplicer::k_slack + 1);
  size_t n = libdeflate_deflate_compress(c, data.data(), data.size(),
                                         out.data(), out.size());
  libdeflate_free_compressor(c);
  ASSERT_GT(n, 10u);

  DeflateSplicer splicer;
  // Each rejection gets its own copy of the output, so the last call sees the compressor's bytes
  // untouched.
  std::vector<uint8_t> truncated = out;
  EXPECT_FALSE(splicer.open_end(truncated.data(), n - 3));
  std::vector<uint8_t> trailing = out;
  trailing[n] = 0x55;
  // One byte after a complete stream makes the input more than one stream, which must also be
  // refused.
  EXPECT_FALSE(splicer.open_end(trailing.data(), n + 1));
  // The splicer is reusable after a failure.
  EXPECT_TRUE(splicer.open_end(out.data(), n));
}

// A raw deflate stream of `data` made by zlib: `level` 0 gives stored blocks;
// `strategy` Z_FIXED gives fixed-code blocks; with `pieces` above 1 the data
// is cut into that many blocks, each ended by a full flush (and so followed
// by an empty stored block).
std::vector<uint8_t> zlib_deflate(const std::string& data, int level,
                                  int strategy, size_t pieces) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate with no wrapper, and 9 is its largest memory
  // level.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy), Z_OK);
  // Each full flush adds an empty stored block and alignment bits, which deflateBound does not
  // count, so 64 bytes per piece are added.
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64 * pieces);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Adding one makes the pieces cover the data in at most pieces steps: 500000 bytes in 7 pieces
  // gives steps of 71429, six full and a last of 71426.
  size_t step = data.size() / pieces + 1;
  // The at == 0 test runs the loop once for empty data, so Z_FINISH still writes a final block.
  for (size_t at = 0; at < data.size() || at == 0; at += step) {
    size_t n = std::min(step, data.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    bool last = at + n >= data.size();
    // Each piece gets a single deflate call, which relies on the output buffer being large enough
    // for the call to use up all its input.
    EXPECT_NE(deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
    if (last)
      break;
  }
  // avail_out is what was left unused, so this cuts the buffer to the bytes produced.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::string raw_inflate(const std::vector<uint8_t>& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buffer[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  // Reaching the stream's end with no input left means the bytes are exactly one complete deflate
  // stream.
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return out;
}

// Text where a few byte values are rare enough to get codes longer than the
// walker's lookup tables.
std::string skewed_text(size_t size) {
  std::string data = mixed_data(size, 21);
  std::mt19937 random(5);
  for (char& c : data) {
    // About three bytes in four become one of 'a' to 'c'. Of the rest, about one in 2000 becomes a
    // byte from 0x80 up, and the others keep their mixed_data value.
    if (random() % 4 != 0)
      c = static_cast<char>('a' + random() % 3);
    else if (random() % 2000 == 0)
      c = static_cast<char>(0x80 + random() % 128);
  }
  return data;
}

// The splicer finds the last block after blocks of every kind, short and
// long codes alike: the opened stream followed by another decodes as both.
TEST(DeflateSplicer, OpensStreamsOfEveryBlockKind) {
  struct Case {
    const char* name;
    std::string data;
    int level;
    int strategy;
    size_t pieces;
  };
  const Case cases[] = {
      {"dynamic", mixed_data(300000, 1), 6, Z_DEFAULT_STRATEGY, 1},
      {"dynamic, long codes", skewed_text(400000), 9, Z_DEFAULT_STRATEGY, 1},
      {"fixed", mixed_data(100000, 2), 6, Z_FIXED, 1},
      {"stored", mixed_data(200000, 3), 0, Z_DEFAULT_STRATEGY, 1},
      {"many blocks between sync points", mixed_data(500000, 4), 6,
       Z_DEFAULT_STRATEGY, 7},
      {"fixed blocks between sync points", mixed_data(70000, 5), 1, Z_FIXED, 3},
      {"empty", "", 6, Z_DEFAULT_STRATEGY, 1},
  };
  const std::string next_data = "and the stream that follows\n";
  std::vector<uint8_t> next = zlib_deflate(next_data, 6, Z_FIXED, 1);
  DeflateSplicer splicer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream =
        zlib_deflate(c.data, c.level, c.strategy, c.pieces);
    size_t size = stream.size();
    stream.resize(size + DeflateSplicer::k_slack);
    // The stream gets k_slack bytes of room past its end. *opened is the length to keep, after
    // which the next stream can follow.
    auto opened = splicer.open_end(stream.data(), size);
    ASSERT_TRUE(opened) << opened.error().text();
    // Inflating the join as one stream must give both texts, so the kept part must no longer end
    // the stream.
    stream.resize(*opened);
    stream.insert(stream.end(), next.begin(), next.end());
    EXPECT_TRUE(raw_inflate(stream) == c.data + next_data);
  }
}

TEST(DeflateSplicer, StoredBlocksJoinTheStream) {
  std::string data = mixed_data(200000, 8);
  std::vector<uint8_t> out(stored_blocks_size(data.size(), false) +
                           stored_blocks_size(0, true));
  auto bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = write_stored_blocks(bytes, data.size(), false, out.data());
  // Stored blocks hold at most 65535 bytes, so 200000 bytes take 4 blocks, three full and one of
  // 3395, each with a 5-byte header.
  EXPECT_EQ(n, stored_blocks_size(data.size(), false));
  // Four blocks of at most 65535 bytes.
  EXPECT_EQ(n, data.size() + 4 * 5);
  // The stream's end on its own: one empty final block.
  size_t end = write_stored_blocks(nullptr, 0, true, out.data() + n);
  EXPECT_EQ(end, 5u);
  EXPECT_TRUE(raw_inflate(out) == data);

  // With the final flag set, 100 bytes fit in one block that also ends the stream, so it inflates
  // by itself.
  std::vector<uint8_t> last(stored_blocks_size(100, true));
  write_stored_blocks(bytes, 100, true, last.data());
  EXPECT_EQ(raw_inflate(last), data.substr(0, 100));
}

TEST(CompressibilityTrial, StoresOnlyWhatBarelyShrinks) {
  std::mt19937 random(17);
  auto random_bytes = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes)
      c = static_cast<char>(random());
    return bytes;
  };
  // Bytes whose values are not all equally likely: coding them saves a few
  // per cent, as on many photographs' compressed data.
  std::string uneven(256 * 1024, '\0');
  // About 200 draws in 256 are uniform; the rest are limited to values 0 to 63, which makes those
  // values more common than the others.
  for (char& c : uneven)
    c = static_cast<char>(random() % 256 < 200 ? random() % 256
                                               : random() % 64);
  // The repeated random piece gives the compressor long matches, so it compresses well even though
  // each piece is random.
  std::string repeated;
  std::string piece = random_bytes(1500);
  while (repeated.size() < 128 * 1024)
    repeated += piece;
  std::string text = mixed_data(128 * 1024, 3);
  std::string words;
  while (words.size() < 128 * 1024)
    words += "export const value = items.map((x) => x * 2);\n";

  struct Case {
    const char* name;
    std::string data;
    bool stored;
  };
  // At k_min_size random bytes are judged incompressible, one byte shorter they are not judged and
  // so are not stored, and any data with structure must be compressed.
  const Case cases[] = {
      {"random", random_bytes(128 * 1024), true},
      {"random, the least judged",
       random_bytes(CompressibilityTrial::k_min_size), true},
      {"random but short", random_bytes(CompressibilityTrial::k_min_size - 1),
       false},
      {"uneven byte values", uneven, false},
      {"random pieces repeated", repeated, false},
      {"random with text in it", text, false},
      {"source code", words, false},
      {"zeros", std::string(128 * 1024, '\0'), false},
  };
  CompressibilityTrial trial;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        trial.barely_compresses(reinterpret_cast<const uint8_t*>(c.data.data()),
                                c.data.size()),
        c.stored);
  }
}

// Writes a tar-like stream: a header of text and zeros, then contents, each
// file's through write_content when `as_content`.
Result<void> write_files(GzipWriter& writer,
                         const std::vector<std::string>& files,
                         bool as_content) {
  for (size_t i = 0; i < files.size(); ++i) {
    std::string header = "public/assets/file" + std::to_string(i) +
                         ".bin\0000644\0" + std::to_string(files[i].size());
    // The header is padded with zeros to a 512-byte record, as in tar.
    header.resize(512, '\0');
    TRY(writer.write(header.data(), header.size()));
    const std::string& contents = files[i];
    TRY(as_content ? writer.write_content(contents.data(), contents.size())
                   : writer.write(contents.data(), contents.size()));
    // Contents are padded to the next multiple of 512: 20001 bytes get 479 bytes of padding, and
    // an exact multiple gets none because of the outer % 512.
    std::string padding((512 - contents.size() % 512) % 512, '\0');
    TRY(writer.write(padding.data(), padding.size()));
  }
  return writer.finish();
}

// Contents that do not compress are stored; the output grows by no more than
// 0.1 % over compressing them, and is still one member holding everything.
TEST(GzipWriter, IncompressibleContentsCostNextToNothing) {
  std::mt19937 random(29);
  std::vector<std::string> files;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    std::string contents;
    // About one file in three is mixed_data and the rest are pure random bytes, so both the
    // compress and store paths run within one member.
    if (i % 3 == 0) {
      contents = mixed_data(20000 + random() % 100000, random());
    } else {
      contents.resize(16000 + random() % 300000);
      for (char& c : contents)
        c = static_cast<char>(random());
    }
    files.push_back(contents);
  }
  ScratchDir dir;
  // Sizes are indexed by the bool: sizes[true] is the run through write_content, sizes[false] the
  // run with plain write.
  size_t sizes[2] = {};
  for (bool as_content : {true, false}) {
    SCOPED_TRACE(as_content);
    std::string path = dir / "a.gz";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = GzipWriter::open(fd, "data.tar", 2);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_files(**writer, files, as_content));
    close(fd);
    std::string gz = contents_of(path);
    sizes[as_content] = gz.size();
    Inflated inflated = inflate_first_member(gz);
    EXPECT_TRUE(inflated.complete);
    EXPECT_EQ(inflated.left_over, 0u);
    size_t at = 0;
    // Each file's contents must sit right after its 512-byte header; at then skips the contents
    // rounded up to 512, and must land exactly on the end of the data.
    for (size_t i = 0; i < files.size(); ++i) {
      at += 512;
      ASSERT_TRUE(inflated.data.compare(at, files[i].size(), files[i]) == 0)
          << i;
      at += (files[i].size() + 511) / 512 * 512;
    }
    EXPECT_EQ(at, inflated.data.size());
  }
  EXPECT_LE(static_cast<double>(sizes[true]),
            static_cast<double>(sizes[false]) * 1.001);
}

TEST(GzipWriter, DataReadIntoItsRoomIsTakenInPlace) {
  ScratchDir dir;
  std::string path = dir / "a.gz";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  auto writer = GzipWriter::open(fd, "data.tar", 2, 65536);
  ASSERT_TRUE(writer);
  std::string data = mixed_data(300000, 12);
  for (size_t at = 0; at < data.size();) {
    // room() hands out a buffer inside the writer. The data is copied into it and given back to
    // write_content by that same pointer, which must be accepted in place.
    auto room = (*writer)->room();
    ASSERT_TRUE(room);
    ASSERT_FALSE(room->empty());
    size_t n =
        std::min(room->size(), std::min<size_t>(40000, data.size() - at));
    std::memcpy(room->data(), data.data() + at, n);
    ASSERT_TRUE((*writer)->write_content(room->data(), n));
    at += n;
  }
  ASSERT_TRUE((*writer)->finish());
  // After finish the writer no longer offers a buffer to fill.
  EXPECT_FALSE((*writer)->room());
  close(fd);
  Inflated inflated = inflate_first_member(contents_of(path));
  EXPECT_TRUE(inflated.complete);
  EXPECT_TRUE(inflated.data == data);
}

#ifdef __linux__
// Signals that end the process go to the main thread only, so that holding
// them back there holds them back from the whole process.
TEST(GzipWriter, ThreadsNeverTakeFatalSignals) {
  ScratchDir dir;
  int fd = open((dir / "a.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  auto writer = GzipWriter::open(fd, "data.tar", 3);
  ASSERT_TRUE(writer);
  // The calling thread's id is skipped, so only threads the writer started are checked.
  auto self = static_cast<long>(syscall(SYS_gettid));
  int others = 0;
  // Each thread of the process appears as a directory under /proc/self/task, named by its id; the
  // entries "." and ".." are skipped.
  DIR* tasks = opendir("/proc/self/task");
  ASSERT_TRUE(tasks);
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.' || std::stol(task->d_name) == self)
      continue;
    std::ifstream status(std::string("/proc/self/task/") + task->d_name +
                         "/status");
    // SigBlk is the thread's blocked-signal mask in hex, where signal n is bit n - 1.
    unsigned long long blocked = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigBlk:"))
        blocked = std::stoull(line.substr(7), nullptr, 16);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
      EXPECT_TRUE(blocked & (1ull << (signal - 1))) << task->d_name;
    ++others;
  }
  closedir(tasks);
  // Three worker threads were asked for, so at least three other threads must be found.
  EXPECT_GE(others, 3);
  ASSERT_TRUE((*writer)->finish());
  close(fd);
}
#endif

} // namespace
} // namespace orvanta
