/*
 * Checks the process-environment calls against a controlled environment: env_var telling an unset
 * variable from an empty one, user_data_home choosing between XDG_DATA_HOME and HOME,
 * current_executable naming this test program, and executable_from_link handling the " (deleted)"
 * suffix of a replaced program. ScopedEnv sets a variable, or unsets it when given nullptr, for
 * one scope, so each case sees only its own values.
 */
#include "platform/environment.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

using kestrun::test_support::ScopedEnv;

// An empty value is still a set variable, so env_var must give an empty string here, not nothing.
TEST(Environment, EnvVarTellsUnsetFromEmpty) {
  {
    ScopedEnv var("KESTRUN_TEST_VAR", "");
    EXPECT_EQ(env_var("KESTRUN_TEST_VAR"), std::optional<std::string>(""));
  }
  // The inner block has ended, so the first ScopedEnv is gone before this one unsets the variable.
  ScopedEnv var("KESTRUN_TEST_VAR", nullptr);
  EXPECT_EQ(env_var("KESTRUN_TEST_VAR"), std::nullopt);
}

// XDG_DATA_HOME wins only when set and absolute; an empty or relative one falls back to HOME,
// which must itself be set, non-empty and absolute ("home/u" gives nothing). The last case shows
// an absolute XDG_DATA_HOME is enough with HOME unset.
TEST(Environment, UserDataHomePrefersAnAbsoluteXdgDataHome) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/xdg/data", "/home/u", "/xdg/data"},   {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"}, {"relative/data", "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, std::nullopt},        {nullptr, "", std::nullopt},
      {nullptr, "home/u", std::nullopt},       {"/xdg", nullptr, "/xdg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)"));
    // Declared inside the loop, so both variables are put back at the end of each case before the
    // next one sets its own.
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
  // rfind gives the last '/', and +1 skips it, so only the final name is compared.
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "ks_platform_tests");
}

TEST(Environment, AReplacedExecutableIsFoundByItsLivePathOrRefused) {
  kestrun::test_support::TempDir tmp;
  const std::string upgraded = tmp / "kestrun";
  const std::string removed = tmp / "gone/kestrun";
  const std::string really_named = tmp / "odd (deleted)";
  kestrun::test_support::write_file(upgraded, "new build");
  kestrun::test_support::write_file(really_named, "running");
  // A separate file stands for the running program in the cases where the link names some other
  // path.
  kestrun::test_support::write_file(tmp / "running", "running");
  const std::string fifo = tmp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);
  const struct {
    std::string link, running;
    std::optional<std::string> path;  // nothing: refused
  } cases[] = {
      {upgraded, tmp / "running", upgraded},
      {upgraded + " (deleted)", tmp / "running", upgraded},
      {really_named, really_named, really_named},
      {removed + " (deleted)", tmp / "running", std::nullopt},
      {tmp.path() + " (deleted)", tmp / "running", std::nullopt},  // a folder is no program
      {fifo + " (deleted)", tmp / "running", std::nullopt},        // nor is a fifo
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto path = executable_from_link(c.link, c.running);
    if (c.path) {
      ASSERT_TRUE(path.ok()) << path.error().text();
      EXPECT_EQ(*path, *c.path);
    } else {
      ASSERT_FALSE(path.ok());
      // Ten is the length of " (deleted)", so the expected message names the path without that
      // suffix.
      EXPECT_EQ(path.error().text(), "the running program was removed from " + c.link.substr(0, c.link.size() - 10) +
                                         "; start Kestrun again");
    }
  }
}

}  // namespace
}  // namespace kestrun::platform
