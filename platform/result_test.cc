#include "platform/result.h"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/os_error.h"

namespace kestrun {
namespace {

// A string literal must never compile into a success: in a bool result it
// would read as `true`, in a string result as an answer.
static_assert(!std::is_convertible_v<const char*, Result<bool, std::string>>);
static_assert(!std::is_constructible_v<Result<bool, std::string>, const char*>);
static_assert(!std::is_constructible_v<Result<bool, std::string>, const char (&)[15]>);
static_assert(!std::is_constructible_v<Result<std::string, std::string>, const char*>);
// A bare string is never an error: the same `return text;` would be a
// failure in one result and a success in the next. An error string goes
// through fail().
static_assert(!std::is_convertible_v<std::string, Result<bool, std::string>>);
static_assert(!std::is_constructible_v<Result<bool, std::string>, std::string>);
static_assert(!std::is_constructible_v<Result<void, std::string>, std::string>);
// The plain forms still work.
static_assert(std::is_convertible_v<bool, Result<bool, std::string>>);
static_assert(std::is_convertible_v<std::string, Result<std::string, std::string>>);
static_assert(std::is_convertible_v<Unexpected<std::string>, Result<bool, std::string>>);
static_assert(std::is_convertible_v<Unexpected<std::string>, Result<std::string, std::string>>);
static_assert(std::is_convertible_v<Unexpected<std::string>, Result<void, std::string>>);
// A type that can only be an error still goes in bare.
static_assert(std::is_convertible_v<platform::OsError, platform::OsResult<std::string>>);
static_assert(std::is_convertible_v<platform::OsError, platform::OsResult<void>>);
// A result of a pointer type keeps its pointers.
static_assert(std::is_convertible_v<const char*, Result<const char*, std::string>>);

TEST(Result, ErrorTextStaysAnError) {
  const Result<bool, std::string> refused = fail(std::string("cannot compare"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot compare");

  const Result<std::string, std::string> failed = fail(std::string("no such job"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no such job");

  const Result<std::string, std::string> answered = std::string("\"run-1\"");
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(*answered, "\"run-1\"");
}

}  // namespace
}  // namespace kestrun
