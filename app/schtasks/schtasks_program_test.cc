// The schtasks program end to end, against a stand-in `crontab` that keeps
// the user's table in a temporary file.
#include <sys/stat.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/schtasks/crontab_table.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/windows_command_line.h"

namespace kestrun::schtasks {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

// Behaves like `crontab -l` and `crontab <file>` for one user. A file "fail-l"
// or "fail-install" beside it makes that operation fail with the file's text.
constexpr const char* kStandInCrontab = R"(#!/bin/sh
dir=$(dirname "$0")
if [ "$1" = -l ]; then
  [ -f "$dir/fail-l" ] && { cat "$dir/fail-l" >&2; exit 1; }
  [ -f "$dir/table" ] || { echo "no crontab for tester" >&2; exit 1; }
  exec cat "$dir/table"
fi
[ -f "$dir/fail-install" ] && { cat "$dir/fail-install" >&2; exit 1; }
printf '%s' "$1" > "$dir/installed-from"
stat -c %a "$1" > "$dir/installed-mode"
exec cp "$1" "$dir/table"
)";

// Writes XDG_DATA_HOME and then each argument, each followed by a NUL.
constexpr const char* kRecordArgs = "#!/bin/sh\nprintf '%s\\0' \"$XDG_DATA_HOME\" \"$@\"\n";

// A comment, a variable, a blank line, an indented comment with a trailing tab, and a job with an
// escaped "%". The program must keep every byte of these around its own tasks.
const std::string kForeign =
    "# my jobs\n"
    "MAILTO=\"\"\n"
    "\n"
    "  # indented  comment\t\n"
    "5 4 * * * date +\\%F >> /tmp/log\n";

// The mode 0755 lets run_child execute the script. A failed ASSERT here ends only this helper, not
// the calling test.
void make_executable(const std::string& path, std::string_view content) {
  test_support::write_file(path, content);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// The one Create list the program accepts. Only the time, the name and the command line vary, at
// positions 5, 7 and 9.
Args create_args(const std::string& time, const std::string& name, const std::string& command_line) {
  return {"/Create", "/F", "/SC", "DAILY", "/ST", time, "/TN", name, "/TR", command_line};
}

Args delete_args(const std::string& name) { return {"/Delete", "/TN", name, "/F"}; }

// What cron hands to /bin/sh -c for a command: "\%" becomes "%", the command
// ends at any other "%", and some builds also turn "\\" into "\".
std::string as_cron_runs_it(std::string_view command, bool collapses_backslashes) {
  // Trace: "a\%b%c" gives "a%b", because "\%" collapses to "%" and the bare "%" ends the command.
  // With collapsing on, two backslashes become one. In both modes, the second backslash of a pair
  // never starts a new escape.
  std::string out;
  bool escaped = false;
  for (char c : command) {
    if (escaped) {
      escaped = false;
      if (c == '%' || (collapses_backslashes && c == '\\')) {
        out.back() = c;
        continue;
      }
      out += c;
      continue;
    }
    if (c == '%') break;
    out += c;
    // Only a backslash that was not itself escaped arms the escape for the next character.
    escaped = c == '\\';
  }
  return out;
}

// The command of a crontab line "M H * * * command".
std::string command_of(std::string_view line) {
  // This assumes single spaces between the five time fields, as in "30 2 * * * ".
  for (int field = 0; field < 5; ++field) line.remove_prefix(line.find(' ') + 1);
  return std::string(line);
}

// A trailing NUL adds no empty part, but an empty string between NULs is kept. So "a\0\0" gives
// {"a", ""}, and an empty job name still counts as one argument.
std::vector<std::string> split_at_nul(std::string_view bytes) {
  std::vector<std::string> parts;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    parts.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return parts;
}

// Every test runs the built program as a child process against the crontab script in a temporary
// folder.
class SchtasksProgram : public ::testing::Test {
 protected:
  // KESTRUN_CRONTAB, set below, points the program at this script instead of the system crontab.
  void SetUp() override { make_executable(dir_ / "crontab", kStandInCrontab); }

  // The binary is taken from KESTRUN_BIN_DIR, or from build/bin when it is unset. If the child
  // cannot be started, the test fails and the result carries exit code -1, so later checks fail
  // instead of reading a missing value.
  platform::ChildResult schtasks(const Args& args) {
    const char* bin = std::getenv("KESTRUN_BIN_DIR");
    const std::string program = std::string(bin ? bin : "build/bin") + "/schtasks";
    auto result = platform::run_child(program, args);
    EXPECT_TRUE(result.ok()) << program << ": " << (result.ok() ? "" : result.error().text());
    return result.ok() ? std::move(result.value()) : platform::ChildResult{-1, {}, {}};
  }

  // This file is the table that the script's `-l` prints and that its install copies over.
  void set_table(std::string_view content) { test_support::write_file(dir_ / "table", content); }
  // The stored table; "<none>" while the user has no crontab.
  std::string table() {
    auto content = platform::read_file(dir_ / "table");
    return content.ok() ? content.value() : "<none>";
  }

  // dir_ must be declared first. Members are initialised in declaration order, and the ScopedEnv
  // members below use its paths.
  test_support::TempDir dir_;
  // Both variables get their earlier values back when the test ends, also
  // after a test has changed them.
  test_support::ScopedEnv crontab_{"KESTRUN_CRONTAB", (dir_ / "crontab").c_str()};
  // Unset for each test, so only a test that sets it sees a data folder.
  test_support::ScopedEnv data_home_{"XDG_DATA_HOME", nullptr};
  // The crontab lock lives here rather than in the machine's own places.
  test_support::ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", dir_.path()};
};

// Tasks are appended after the foreign lines, each behind a marker line. "02:30" becomes "30 2 * *
// *": minute first, no leading zeros. Re-creating a task moves it to 23:05 ("5 23") and keeps it
// ahead of the other task.
TEST_F(SchtasksProgram, CreateReplaceAndDeleteLeaveAForeignCrontabByteForByte) {
  set_table(kForeign);
  const std::string a = "Morrowfen Kestrun - photos", b = "Morrowfen Kestrun - music";

  auto result = schtasks(create_args("02:30", a, "\"/opt/kestrun\" --run-job \"photos\""));
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "SUCCESS: The scheduled task \"" + a + "\" has successfully been created.\n");
  EXPECT_EQ(table(), kForeign + "# Kestrun task: " + a + "\n30 2 * * * '/opt/kestrun' '--run-job' 'photos'\n");

  EXPECT_EQ(schtasks(create_args("04:00", b, "\"/opt/kestrun\" --run-job \"music\"")).exit_code, 0);
  EXPECT_EQ(schtasks(create_args("23:05", a, "\"/opt/kestrun\" --run-job \"photos\"")).exit_code, 0);
  EXPECT_EQ(table(), kForeign + "# Kestrun task: " + a + "\n5 23 * * * '/opt/kestrun' '--run-job' 'photos'\n" +
                         "# Kestrun task: " + b + "\n0 4 * * * '/opt/kestrun' '--run-job' 'music'\n");

  result = schtasks(delete_args(a));
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "SUCCESS: The scheduled task \"" + a + "\" was successfully deleted.\n");
  EXPECT_EQ(schtasks(delete_args(b)).exit_code, 0);
  EXPECT_EQ(table(), kForeign);

  // The table went to crontab through a private file that is gone afterwards.
  EXPECT_EQ(test_support::read_file(dir_ / "installed-mode"), "600\n");
  // installed-from names the file the program handed to crontab. That file must no longer exist.
  EXPECT_FALSE(platform::file_status(test_support::read_file(dir_ / "installed-from"), false).ok());
}

TEST_F(SchtasksProgram, DeletingATaskThatDoesNotExistFailsAndChangesNothing) {
  for (const std::string& before :
       {std::string("<none>"), kForeign + task_entry("Morrowfen Kestrun - b", 1, 0, "'x'")}) {
    if (before != "<none>") set_table(before);
    const auto result = schtasks(delete_args("Morrowfen Kestrun - a"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_error, "ERROR: The task \"Morrowfen Kestrun - a\" does not exist.\n");
    EXPECT_EQ(table(), before);
  }
}

// Each list is refused before the crontab changes. Some fail the argument parser. The empty
// command and the command containing a newline pass the parser and must be refused when the
// command line is converted.
TEST_F(SchtasksProgram, ArgumentsItDoesNotKnowFailAndChangeNothing) {
  set_table(kForeign);
  const Args cases[] = {
      {},
      {"/Query"},
      {"/Delete", "/TN", "x"},
      {"/Delete", "/TN", "x", "/F", "extra"},
      create_args("24:00", "x", "\"/opt/kestrun\""),
      create_args("02:30", "", "\"/opt/kestrun\""),
      create_args("02:30", "x", ""),
      create_args("02:30", "x", "\"/opt/kestrun\" --run-job \"two\nlines\""),
  };
  for (const Args& args : cases) {
    const auto result = schtasks(args);
    EXPECT_EQ(result.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_THAT(result.standard_error, StartsWith("ERROR: ")) << ::testing::PrintToString(args);
  }
  EXPECT_EQ(table(), kForeign);
}

// The fail files stay for the rest of the test. The delete therefore fails at `-l`, which checks
// fail-l first.
TEST_F(SchtasksProgram, CrontabFailuresAreReportedAndLoseNothing) {
  set_table(kForeign);
  const Args create = create_args("02:30", "x", "\"/opt/kestrun\"");

  test_support::write_file(dir_ / "fail-install", "crontab: disk full\n");
  auto result = schtasks(create);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.standard_error, StartsWith("ERROR: Could not install the crontab: "));
  EXPECT_THAT(result.standard_error, HasSubstr("crontab: disk full"));
  EXPECT_EQ(table(), kForeign);

  test_support::write_file(dir_ / "fail-l", "crontab: cannot open your crontab\n");
  result = schtasks(delete_args("x"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.standard_error, StartsWith("ERROR: Could not read the crontab: "));
  EXPECT_THAT(result.standard_error, HasSubstr("cannot open your crontab"));

  ::setenv("KESTRUN_CRONTAB", (dir_ / "no-such-crontab").c_str(), 1);
  result = schtasks(create);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.standard_error, HasSubstr("program not found"));
  EXPECT_EQ(table(), kForeign);
}

// Twenty processes run at once. Without the lock, their read-edit-write steps would interleave,
// and one run's write could drop another's entry.
TEST_F(SchtasksProgram, ChangesStartedTogetherAreAllKept) {
  set_table(kForeign);
  constexpr int kTasks = 20;
  std::vector<std::thread> threads;
  for (int i = 0; i < kTasks; ++i) {
    threads.emplace_back([this, i] {
      const std::string name = "job " + std::to_string(i);
      const auto result = schtasks(create_args("02:30", name, "\"/opt/kestrun\" --run-job \"" + name + "\""));
      EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string stored = table();
  EXPECT_THAT(stored, StartsWith(kForeign));
  // Each created task's marker line must survive, whatever order the runs finished in.
  for (int i = 0; i < kTasks; ++i) EXPECT_THAT(stored, HasSubstr(task_marker("job " + std::to_string(i)) + "\n"));

  threads.clear();
  for (int i = 0; i < kTasks; ++i) {
    threads.emplace_back([this, i] { EXPECT_EQ(schtasks(delete_args("job " + std::to_string(i))).exit_code, 0); });
  }
  for (auto& thread : threads) thread.join();
  // Deleting all the tasks at once must also restore the foreign table exactly.
  EXPECT_EQ(table(), kForeign);
}

// Whatever a job name holds, the nightly run starts the program with exactly
// --run-job and that name, and with the data folder of the scheduling window;
// nothing else runs. Checked by running each line as cron would run it.
TEST_F(SchtasksProgram, EveryJobNameStaysExactlyOneArgument) {
  // The program path holds an apostrophe, spaces and "%", so its quoting is checked as well. The
  // script prints XDG_DATA_HOME and then each argument, each ending in a NUL.
  const std::string exe = dir_ / "it's %args%";
  make_executable(exe, kRecordArgs);
  const std::string owned = dir_ / "owned";
  // Quotes, "%" and a trailing backslash in the data folder must reach the job unchanged.
  const std::string data_home = "/tmp/data 'home' %HOME% \\";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  // The names hold shell syntax, cron's "%", backslash runs, Windows quoting traps, whitespace,
  // non-ASCII bytes and the empty string. Each name mentioning `owned` would create that file if
  // any part of it ran as a command.
  const std::string names[] = {
      "photos",
      "say \"hi\"",
      "it's",
      "a; touch " + owned,
      "$(touch " + owned + ")",
      "`touch " + owned + "`",
      "100% sure %PATH%",
      "ends with \\",
      "\\\\server\\share\\",
      "a\\%b",
      "\\\\%%",
      "'; touch " + owned + "; echo '",
      "\" --run-job \"other",
      "\\\" > " + owned,
      "&& touch " + owned + " | cat",
      "$HOME * ~ {a,b}",
      "-rf",
      "tab\tand  spaces ",
      "Fotos \xC3\xBC \xE2\x9C\x93",
      "",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ::unlink((dir_ / "table").c_str());
    const std::string task = "Morrowfen Kestrun - " + name;
    // The command line uses Windows argument quoting, which the program must undo before quoting
    // it for the shell.
    const std::string command_line =
        platform::quote_windows_argument(exe) + " --run-job " + platform::quote_windows_argument(name);
    const auto result = schtasks(create_args("02:30", task, command_line));
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;

    const std::string stored = table();
    ASSERT_THAT(stored, StartsWith(task_marker(task) + "\n30 2 * * * "));
    // The text after the marker line and its newline. Its only newline must be the last byte.
    const std::string line = stored.substr(task_marker(task).size() + 1);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line per task";
    // The output must match both with and without collapsing of a doubled backslash.
    for (bool collapses_backslashes : {false, true}) {
      const auto run = platform::run_child("/bin/sh", {"-c", as_cron_runs_it(command_of(line), collapses_backslashes)});
      ASSERT_TRUE(run.ok());
      EXPECT_EQ(run->exit_code, 0) << run->standard_error;
      EXPECT_EQ(split_at_nul(run->standard_output), (std::vector<std::string>{data_home, "--run-job", name}));
    }
    // Delete knows the line as the task's own, whatever the quoting made of it.
    EXPECT_EQ(schtasks(delete_args(task)).exit_code, 0);
    // Removing the only task leaves an empty table, not a missing one.
    EXPECT_EQ(table(), "");
  }
  // Checked once, after every name has been created, run and deleted.
  EXPECT_FALSE(platform::file_status(owned, false).ok()) << "a job name ran a command";
}

}  // namespace
}  // namespace kestrun::schtasks
