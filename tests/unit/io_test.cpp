/*
 * Tests write_all and read_all over a pipe. read_all reads at most a given size at a time and
 * passes each piece to a callback, whose error ends the read. Pipe owns both ends and closes
 * whatever is still open. A writer thread closes its end early so the reader sees end of file.
 */
#include "platform/io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orvanta {
namespace {

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    for (int& end : ends)
      close_end(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // Setting the end to -1 makes closing it twice, here and in the destructor, harmless.
  static void close_end(int& end) {
    if (end >= 0)
      ::close(end);
    end = -1;
  }
  int& read_end() { return ends[0]; }
  int& write_end() { return ends[1]; }

  int ends[2] = {-1, -1};
};

// Far more than a pipe holds, so that both sides wait for each other and
// the reads come in pieces.
TEST(Io, EverythingWrittenIsReadInOrder) {
  std::string data(1 << 20, '\0');
  // i * 7 % 251 gives a pattern that does not repeat with any power-of-two stride, so a lost or
  // reordered piece changes the result.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 % 251);
  Pipe pipe;
  Result<void> written;
  // The write runs on its own thread because the pipe fills; closing the write end afterwards is
  // what lets read_all reach end of file.
  std::thread writer([&] {
    written = write_all(pipe.write_end(), data);
    Pipe::close_end(pipe.write_end());
  });
  std::string read;
  size_t largest = 0;
  // 4097 is the most read_all may pass to the sink at once; the test checks no piece was larger.
  Result<void> all = read_all(pipe.read_end(), 4097, [&](std::string_view c) {
    read += c;
    largest = std::max(largest, c.size());
    return Result<void>();
  });
  writer.join();
  ASSERT_TRUE(written) << written.error().debug();
  ASSERT_TRUE(all) << all.error().debug();
  EXPECT_TRUE(read == data);
  EXPECT_LE(largest, 4097u);
}

TEST(Io, SinkErrorEndsTheReadAndComesBackUnchanged) {
  Pipe pipe;
  ASSERT_TRUE(write_all(pipe.write_end(), "abcdef"));
  Pipe::close_end(pipe.write_end());
  int chunks = 0;
  // Reads of 2 bytes give "ab" then "cd"; failing on the second stops the read there.
  Result<void> all = read_all(pipe.read_end(), 2, [&](std::string_view) {
    return ++chunks == 2 ? Result<void>(Error::message("sink is full"))
                         : Result<void>();
  });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().debug(), "\"sink is full\"");
  EXPECT_EQ(chunks, 2);
  // The 2 bytes never read are still in the pipe, showing read_all did not read past the failure.
  auto rest = read_to_end(pipe.read_end());
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "ef");
}

TEST(Io, WriteToAClosedPipeFails) {
  Pipe pipe;
  Pipe::close_end(pipe.read_end());
  // SIGPIPE is ignored so the write returns EPIPE instead of ending the process, and the old
  // handler is put back afterwards.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  Result<void> written = write_all(pipe.write_end(), "lost");
  std::signal(SIGPIPE, old);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), EPIPE);
}

} // namespace
} // namespace orvanta
