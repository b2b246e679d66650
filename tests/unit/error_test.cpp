#include "platform/error.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Error, DebugForms) {
  EXPECT_EQ(Error::message("Server removal failed").debug(),
            "\"Server removal failed\"");
  EXPECT_EQ(Error::message("a \"b\" \\ c\nd\te\x01").debug(),
            "\"a \\\"b\\\" \\\\ c\\nd\\te\\u{1}\"");
  EXPECT_EQ(Error::message("csi \u009b[2J, é, \x7f").debug(),
            "\"csi \\u{9b}[2J, é, \\u{7f}\"");
  EXPECT_EQ(Error::os(ENOENT).debug(),
            "Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" }");
  EXPECT_EQ(
      Error::library("Json", "trailing characters at line 1 column 3").debug(),
      "Json(\"trailing characters at line 1 column 3\")");
}

TEST(Error, ResultCarriesValueOrError) {
  Result<int> value = 3;
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 3);
  Result<int> failed = Error::os(EACCES);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Permission denied (os error 13)");

  auto passes_on = [](Result<void> inner) -> Result<void> {
    TRY(inner);
    return Error::message("not reached");
  };
  EXPECT_EQ(passes_on(Error::message("first")).error().text(), "first");
}

} // namespace
} // namespace orvanta
