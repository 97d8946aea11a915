#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace kestrun::platform {
namespace {

using kestrun::testing::ScopedEnv;

TEST(Environment, EnvVarTellsUnsetFromEmpty) {
  {
    ScopedEnv var("KESTRUN_TEST_VAR", "");
    EXPECT_EQ(env_var("KESTRUN_TEST_VAR"), std::optional<std::string>(""));
  }
  ScopedEnv var("KESTRUN_TEST_VAR", nullptr);
  EXPECT_EQ(env_var("KESTRUN_TEST_VAR"), std::nullopt);
}

TEST(Environment, UserDataHomePrefersAnAbsoluteXdgDataHome) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/xdg/data", "/home/u", "/xdg/data"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "home/u", std::nullopt},
      {"/xdg", nullptr, "/xdg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)"));
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(user_data_home(), c.expected);
  }
}

TEST(Environment, CurrentExecutableIsThisTestProgram) {
  auto path = current_executable();
  ASSERT_TRUE(path.ok()) << path.error().text();
  ASSERT_FALSE(path->empty());
  EXPECT_EQ(path->front(), '/');
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "ks_platform_tests");
}

}  // namespace
}  // namespace kestrun::platform
