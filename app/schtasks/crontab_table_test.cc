#include "app/schtasks/crontab_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/schtasks/cron_command.h"

namespace kestrun::schtasks {
namespace {

using ::testing::HasSubstr;

// A user's own table, with the oddities a hand-written one has.
const std::string kHandWrittenTable =
    "# my jobs\n"
    "MAILTO=\"\"\n"
    "\n"
    "  # indented  comment\t\n"
    "5 4 * * * echo '%' \\% > /dev/null\n"
    "@reboot /usr/bin/true\n";

std::string entry(const std::string& name, int hour, const std::string& command = "'/opt/kestrun' '--run-job' 'a'") {
  return task_entry(name, hour, 30, command);
}

TEST(CrontabTable, EntryIsAMarkerThenADailyLine) {
  EXPECT_EQ(task_entry("Morrowfen Kestrun - photos", 2, 5, "'/opt/k' '--run-job' 'photos'"),
            "# Kestrun task: Morrowfen Kestrun - photos\n5 2 * * * '/opt/k' '--run-job' 'photos'\n");
}

TEST(CrontabTable, MarkerEncodesEveryByteThatCouldBreakTheTable) {
  EXPECT_EQ(task_marker("a\nb\r%\x7F\xC3\xBC\"'$`;"), "# Kestrun task: a%0Ab%0D%25%7F%C3%BC\"'$`;");
  // Two names that differ only by an encoded byte get different markers.
  EXPECT_NE(task_marker("a%0Ab"), task_marker("a\nb"));
}

TEST(CrontabTable, CreateAndDeleteLeaveTheUsersOwnLinesByteForByte) {
  for (const std::string& before : {kHandWrittenTable, std::string()}) {
    std::string table = put_task(before, "A", entry("A", 1));
    EXPECT_EQ(table, before + entry("A", 1));
    table = put_task(table, "B", entry("B", 2));
    table = put_task(table, "A", entry("A", 3));  // replaced where it stood
    EXPECT_EQ(table, before + entry("A", 3) + entry("B", 2));

    const auto without_a = remove_task(table, "A");
    ASSERT_TRUE(without_a);
    EXPECT_EQ(*without_a, before + entry("B", 2));
    const auto without_both = remove_task(*without_a, "B");
    ASSERT_TRUE(without_both);
    EXPECT_EQ(*without_both, before);
  }
}

TEST(CrontabTable, EntriesAmidForeignLinesAreReplacedInPlace) {
  const std::string head = "# head\n", tail = "0 0 * * * backup\n# tail\n";
  const std::string table = head + entry("A", 1) + tail;
  EXPECT_EQ(put_task(table, "A", entry("A", 5, "'/new' '--run-job' 'a'")),
            head + entry("A", 5, "'/new' '--run-job' 'a'") + tail);
  EXPECT_EQ(remove_task(table, "A"), head + tail);
}

TEST(CrontabTable, TaskNamesMatchIgnoringAsciiCaseOnly) {
  const std::string table = entry("photo", 1) + entry("photos", 2) + "# mine\n" + entry("Photos", 3);
  EXPECT_EQ(remove_task(table, "PHOTOS"), entry("photo", 1) + "# mine\n");
  EXPECT_EQ(put_task(table, "pHoToS", entry("pHoToS", 4)), entry("photo", 1) + entry("pHoToS", 4) + "# mine\n");
  // Letters outside ASCII match exactly.
  EXPECT_FALSE(remove_task(entry("\xC3\xA4rger", 1), "\xC3\x84rger"));
  EXPECT_FALSE(remove_task(kHandWrittenTable, "photos"));
  EXPECT_FALSE(remove_task("", "photos"));
  // A foreign line that merely mentions the marker text is not an entry.
  EXPECT_FALSE(remove_task("# # Kestrun task: photos\n", "photos"));
}

TEST(CrontabTable, RepeatedEntriesOfOneTaskAllGo) {
  const std::string table = entry("A", 1) + "# mine\n" + entry("A", 2);
  EXPECT_EQ(put_task(table, "A", entry("A", 9)), entry("A", 9) + "# mine\n");
  EXPECT_EQ(remove_task(table, "A"), "# mine\n");
}

TEST(CrontabTable, AMarkerWithoutItsScheduleLineTakesNoForeignLineAlong) {
  const std::string table = task_marker("A") + "\nMAILTO=me\n0 1 2 * * monthly\n";
  EXPECT_EQ(remove_task(table, "A"), "MAILTO=me\n0 1 2 * * monthly\n");
  // A daily line after a marker is the task's only in the exact shape it is
  // written in; any other stays byte for byte.
  const std::string users[] = {
      "30 2 * * * /usr/bin/backup\n",
      "30 2 * * * '/opt/k' '--run-job' 'a' ; rm -rf ~\n",
      "30 2 * * * '/opt/k' '--run-job' 'a' 'b'\n",
      "30 2 * * * '/opt/k' '--run-job'\n",
      "30 2 * * * '/opt/k' --run-job 'a'\n",
      "30 2 * * * '/opt/k' '--run-job' a\n",
      "30 2 * * * '/opt/k'  '--run-job' 'a'\n",
      "30 2 * * * '/opt/k' '--run-job' 'a%'\n",
      "30 2 * * * FOO='/x' '/opt/k' '--run-job' 'a'\n",
      "30 2 * * * XDG_DATA_HOME='rel' '/opt/k' '--run-job' 'a'\n",
      "02 2 * * * '/opt/k' '--run-job' 'a'\n",
      "30 24 * * * '/opt/k' '--run-job' 'a'\n",
      "30 2 * * 1 '/opt/k' '--run-job' 'a'\n",
  };
  for (const std::string& user : users) {
    EXPECT_EQ(remove_task(task_marker("A") + "\n" + user, "A"), user) << user;
  }
  // Whatever the quoting made of the path, the name and the data folder.
  const auto odd = cron_command(R"("/o p%\it's" --run-job "it's 100% \ ")", "/d'a%ta\\");
  ASSERT_TRUE(odd.ok());
  for (const std::string& command : {std::string("'/opt/k' '--run-job' 'a'"), *odd}) {
    EXPECT_EQ(remove_task("# x\n" + task_entry("A", 0, 59, command), "A"), "# x\n") << command;
  }
}

TEST(CrontabTable, AppendingToATableWithoutFinalLineEndAddsOne) {
  EXPECT_EQ(put_task("0 0 * * * x", "A", entry("A", 1)), "0 0 * * * x\n" + entry("A", 1));
  // An entry that was the last line without a line end is still removed whole.
  const std::string last = entry("A", 1);
  EXPECT_EQ(remove_task("# x\n" + last.substr(0, last.size() - 1), "A"), "# x\n");
}

}  // namespace
}  // namespace kestrun::schtasks
