/*
 * Calls parse_task_args directly. An accepted list must yield the right hour, minute, name and
 * command. Each refused list must give a message that starts with "ERROR: " and contains the text
 * naming the problem. create_list fills in the fixed words, so the cases vary only the time, the
 * name or the command, and each start time outside strict HH:MM must be refused with a message
 * quoting that time.
 */
#include "app/schtasks/task_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrun::schtasks {
namespace {

using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// The defaults give a valid list, so a case changes only the value it tests.
Args create_list(const std::string& time, const std::string& name = "Morrowfen Kestrun - photos",
                 const std::string& command = "\"/opt/kestrun\" --run-job \"photos\"") {
  return {"/Create", "/F", "/SC", "DAILY", "/ST", time, "/TN", name, "/TR", command};
}

TEST(TaskArgs, AcceptsTheCreateList) {
  const struct {
    std::string time;
    int hour, minute;
  } cases[] = {{"02:30", 2, 30}, {"00:00", 0, 0}, {"23:59", 23, 59}};
  for (const auto& c : cases) {
    const auto request = parse_task_args(create_list(c.time));
    ASSERT_TRUE(request.ok()) << c.time << ": " << request.error();
    const auto& task = std::get<CreateTask>(*request);
    EXPECT_EQ(task.hour, c.hour);
    EXPECT_EQ(task.minute, c.minute);
    EXPECT_EQ(task.name, "Morrowfen Kestrun - photos");
    EXPECT_EQ(task.command_line, "\"/opt/kestrun\" --run-job \"photos\"");
  }
}

TEST(TaskArgs, AcceptsTheDeleteList) {
  const auto request = parse_task_args({"/Delete", "/TN", "Morrowfen Kestrun - a \"b\"", "/F"});
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(std::get<DeleteTask>(*request).name, "Morrowfen Kestrun - a \"b\"");
}

TEST(TaskArgs, RefusesEveryOtherListWithAMessageNamingTheProblem) {
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {{}, "no arguments"},
      {{"/Query"}, "\"/Query\""},
      {{"/create", "/F"}, "\"/create\""},  // options are matched exactly
      {{"/Delete", "/TN", "x"}, "argument 4 (\"/F\") is missing"},
      {{"/Delete", "/TN", "x", "/F", "/Y"}, "unexpected argument \"/Y\""},
      {{"/Delete", "/F", "/TN", "x"}, "argument 2 is \"/F\""},
      {{"/Create", "/F", "/SC", "WEEKLY", "/ST", "02:30", "/TN", "x", "/TR", "y"}, "\"WEEKLY\""},
      {{"/Create", "/F", "/SC", "DAILY", "/ST", "02:30", "/TN", "x", "/TR"}, "value after \"/TR\" is missing"},
      {{"/Create", "/F", "/SC", "DAILY", "/ST", "02:30", "/TN", "x", "/RU", "y"}, "\"/RU\""},
      {create_list("02:30", ""), "task name cannot be empty"},
      {{"/Delete", "/TN", "", "/F"}, "task name cannot be empty"},
  };
  for (const auto& c : cases) {
    const auto request = parse_task_args(c.args);
    ASSERT_FALSE(request.ok()) << ::testing::PrintToString(c.args);
    EXPECT_THAT(request.error(), HasSubstr(c.message));
    EXPECT_THAT(request.error(), ::testing::StartsWith("ERROR: "));
  }
}

TEST(TaskArgs, RefusesStartTimesOutsideHHMM) {
  for (const std::string time :
       {"24:00", "12:60", "2:30", " 2:30", "+2:30", "02-30", "02:3x", "", "02:300", "0\xC3\xA9:3", "99:99"}) {
    const auto request = parse_task_args(create_list(time));
    ASSERT_FALSE(request.ok()) << time;
    EXPECT_THAT(request.error(), HasSubstr("Invalid start time \"" + time + "\""));
  }
}

}  // namespace
}  // namespace kestrun::schtasks
