#include "platform/io.h"
#include "platform/process.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace orvanta {
namespace {

// `count` lines of `word`, as the shell writes them below.
std::string lines_of(const std::string& word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += word + "\n";
  return text;
}

// Both streams at once, each far more than a pipe holds: a stall on either
// would stop the child.
const char* const k_both_streams =
    "yes out | head -n 300000 & yes err | head -n 300000 >&2; wait";

TEST(BackgroundReader, DrainsOneStreamWhileTheCallerReadsTheOther) {
  auto child = Child::start({"sh", "-c", k_both_streams}, Stream::Null,
                            Stream::Pipe, Stream::Pipe);
  ASSERT_TRUE(child);
  BackgroundReader errors(child->stderr_fd());
  Result<std::string> out = read_to_end(child->stdout_fd());
  Result<std::string> err = errors.finish();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  ASSERT_TRUE(out);
  ASSERT_TRUE(err);
  EXPECT_TRUE(*out == lines_of("out", 300000));
  EXPECT_TRUE(*err == lines_of("err", 300000));
}

TEST(BackgroundReader, CaptureKeepsBothStreamsWhole) {
  auto captured = capture({"sh", "-c", k_both_streams});
  ASSERT_TRUE(captured);
  EXPECT_TRUE(captured->status.success());
  EXPECT_TRUE(captured->out == lines_of("out", 300000));
  EXPECT_TRUE(captured->err == lines_of("err", 300000));
}

TEST(BackgroundReader, EmptyStreamAndReadError) {
  auto child = Child::start({"true"}, Stream::Null, Stream::Null, Stream::Pipe);
  ASSERT_TRUE(child);
  BackgroundReader empty(child->stderr_fd());
  auto text = empty.finish();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
  EXPECT_TRUE(child->wait());

  BackgroundReader unreadable(-1);
  auto failed = unreadable.finish();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), EBADF);
}

// A reader dropped without finish, while the child is still writing: the
// drop waits for the end of the stream, and the child is not stalled.
TEST(BackgroundReader, DroppedWhileTheStreamGoesOn) {
  auto child = Child::start({"sh", "-c", "yes err | head -n 300000 >&2"},
                            Stream::Null, Stream::Null, Stream::Pipe);
  ASSERT_TRUE(child);
  { BackgroundReader errors(child->stderr_fd()); }
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

} // namespace
} // namespace orvanta
