#include "platform/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orvanta {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

Fd open_null() {
  auto fd = open_fd("/dev/null", O_RDONLY);
  EXPECT_TRUE(fd);
  return fd ? std::move(fd).value() : Fd();
}

// Closing twice could close a descriptor that another open got meanwhile.
TEST(Fd, ClosesExactlyOnce) {
  int reused = -1;
  {
    Fd fd = open_null();
    const int number = fd.get();
    ASSERT_TRUE(fd.close());
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(is_open(number));
    reused = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(reused, number); // the lowest free number comes back
    EXPECT_TRUE(fd.close());   // nothing left to close
  }
  EXPECT_TRUE(is_open(reused));
  ::close(reused);

  // A failing close(2) is reported, and the number still counts as closed.
  Fd stale(reused);
  auto closed = stale.close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code(), EBADF);
  EXPECT_FALSE(stale.valid());
}

TEST(Fd, MovingHandsOverOwnership) {
  Fd first = open_null();
  const int number = first.get();
  Fd second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), number);

  Fd third = open_null();
  const int replaced = third.get();
  third = std::move(second);
  EXPECT_FALSE(is_open(replaced));
  EXPECT_EQ(third.get(), number);
  EXPECT_TRUE(is_open(number));

  const int released = third.release();
  EXPECT_FALSE(third.valid());
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

} // namespace
} // namespace orvanta
