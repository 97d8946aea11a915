/*
 * Checks the crontab command that cron_command builds from a task's command line, and the errors
 * it returns for input that a crontab line cannot hold.
 */
#include "app/schtasks/cron_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrun::schtasks {
namespace {

using ::testing::HasSubstr;

// How each argument ends up in the shell is proven by running it (see the
// program's tests); these cover what the command carries and what it refuses.

TEST(CronCommand, QuotesEachArgumentOfTheTaskCommandLine) {
  // The double quotes keep "a b" as one argument, which comes out single-quoted with its space
  // inside; the bare --run-job is single-quoted as well.
  const auto command = cron_command("\"/opt/k\" --run-job \"a b\"", std::nullopt);
  ASSERT_TRUE(command.ok()) << command.error();
  EXPECT_EQ(*command, "'/opt/k' '--run-job' 'a b'");
}

TEST(CronCommand, CarriesAnAbsoluteDataHomeOnly) {
  const struct {
    std::optional<std::string> data_home;
    std::string command;
  } cases[] = {
      {std::nullopt, "'/opt/k'"},
      {"/home/u/data", "XDG_DATA_HOME='/home/u/data' '/opt/k'"},
      {"/d/it's", "XDG_DATA_HOME='/d/it'\\''s' '/opt/k'"},
      {"relative/data", "'/opt/k'"},
      {"", "'/opt/k'"},
  };
  // Only a data folder starting with "/" gets the XDG_DATA_HOME prefix, so a relative or empty one
  // is dropped; in "/d/it's" the apostrophe comes out as '\''.
  for (const auto& c : cases) {
    const auto command = cron_command("\"/opt/k\"", c.data_home);
    ASSERT_TRUE(command.ok()) << command.error();
    EXPECT_EQ(*command, c.command);
  }
}

TEST(CronCommand, RefusesWhatACrontabLineCannotHold) {
  const struct {
    std::string command_line;
    std::optional<std::string> data_home;
    std::string message;
  } cases[] = {
      {"", std::nullopt, "names no program"},
      {" \t ", std::nullopt, "names no program"},
      {"\"/opt/k\" --run-job \"a\nb\"", std::nullopt, "Argument 3"},
      {"\"/opt/k\" --run-job \"a\rb\"", std::nullopt, "line break"},
      {"\"/opt/k\"", "/data\nx", "XDG_DATA_HOME"},
  };
  // Whitespace alone splits into no arguments, so it names no program; arguments are counted from
  // 1, so the job name is Argument 3.
  for (const auto& c : cases) {
    const auto command = cron_command(c.command_line, c.data_home);
    ASSERT_FALSE(command.ok()) << c.command_line;
    EXPECT_THAT(command.error(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace kestrun::schtasks
