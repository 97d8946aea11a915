#include "core/error_chain.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace kestrun {
namespace {

TEST(ErrorChain, ContextPushesThePreviousErrorDownAsFirstCause) {
  ErrorChain e = ErrorChain::from_os(platform::OsError::from_errno(ENOENT));
  EXPECT_EQ(e.message(), "No such file or directory (os error 2)");
  EXPECT_TRUE(e.causes().empty());

  e = std::move(e).with_context("open checkpoint /x");
  e = std::move(e).with_context("top");
  EXPECT_EQ(e.short_text(), "top");
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes()[0], "open checkpoint /x");
  EXPECT_EQ(e.full_text(), "top: open checkpoint /x: No such file or directory (os error 2)");
}

TEST(ErrorChain, ErrorWithoutSystemCodeShowsItsOwnMessage) {
  EXPECT_EQ(ErrorChain::from_os(platform::OsError::custom("program not found")).full_text(), "program not found");
  EXPECT_EQ(ErrorChain("plain").full_text(), "plain");
}

TEST(Result, CarriesValueOrError) {
  Expected<int> good = 3;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  Expected<int> bad = ErrorChain("no");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "no");
  Expected<void> fine;
  EXPECT_TRUE(fine.ok());
  Expected<void> broken = fail(ErrorChain("x"));
  EXPECT_FALSE(broken.ok());
}

}  // namespace
}  // namespace kestrun
