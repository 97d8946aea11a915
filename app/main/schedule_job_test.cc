/*
 * Tests nightly scheduling: the time check, the quoting of the task's command line, the choice of
 * schtasks program, and schedule_job itself. ScheduleJobTest writes a shell script as bin/schtasks
 * that saves its arguments to bin/args, prints to standard output and copies bin/stderr to
 * standard error when that file is present. It then exits with the code in bin/exit. Each test can
 * set a failure and read back what was passed. Most tests hand schedule_job that script's path
 * directly; one puts its folder first on PATH and goes through the schedule_job command.
 */
#include "app/main/schedule_job.h"

#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>

#include "app/main/testing/invoke_test_support.h"
#include "platform/environment.h"
#include "platform/windows_command_line.h"

namespace kestrun::app {
namespace {

using invoke_testing::DataHomeTest;
using invoke_testing::invoke;
using invoke_testing::ScopedEnv;
using kestrun::test_support::make_dir;
using kestrun::test_support::write_file;
using nlohmann::json;
using Args = std::vector<std::string>;

TEST(ScheduleTimeTest, AcceptsOnlyFiveByteTwentyFourHourTimes) {
  for (const char* ok : {"02:30", "00:00", "23:59", "19:05"}) EXPECT_TRUE(is_valid_schedule_time(ok)) << ok;
  // Wrong hour and minute ranges, one-digit fields, signs, other separators, non-digit and
  // non-ASCII bytes, an empty string, and extra leading or trailing characters must all be
  // rejected.
  for (const char* bad : {"24:00", "12:60", "2:30", " 2:30", "+2:30", "02-30", "02:3x", "", "99:99", "0a:30",
                          "02:\xC3\xA9", "\xC3\xA9:30", "02:30 ", "02:300", "002:30", "02:30\n"}) {
    EXPECT_FALSE(is_valid_schedule_time(bad)) << bad;
  }
}

TEST(TaskCommandLineTest, SplitsBackIntoExactlyTheExecutableTheOptionAndTheName) {
  // Plain names read exactly like the template "\"{}\" --run-job \"{}\"".
  EXPECT_EQ(task_command_line("/opt/kestrun/kestrun", "photos"), "\"/opt/kestrun/kestrun\" --run-job \"photos\"");
  // Names with quotes, a trailing backslash, double spaces, a backslash before a quote, and one
  // that mimics the option text must each come back as a single argument.
  for (const std::string name : {"photos", "say \"hi\"", "trail\\", "two  spaces ", "a\\\"b", "\" --run-job \"x"}) {
    SCOPED_TRACE(name);
    // The executable path itself holds a space and quotes, so it must be quoted as well.
    const std::string exe = "/opt/my \"apps\"/kestrun";
    EXPECT_EQ(platform::split_windows_command_line(task_command_line(exe, name)), (Args{exe, "--run-job", name}));
  }
}

TEST(SchtasksBesideTest, PrefersAFileBesideTheExecutable) {
  kestrun::test_support::TempDir dir;
  const std::string exe = dir / "kestrun";
  // With no program beside the executable and no libexec copy, the answer is the bare name.
  EXPECT_EQ(schtasks_beside(exe), "schtasks");
  make_dir(dir / "schtasks");
  EXPECT_EQ(schtasks_beside(exe), "schtasks") << "a folder is not the program";
  std::filesystem::remove(dir / "schtasks");
  // mkfifo makes a named pipe, which is not a regular file, so it is passed over.
  ASSERT_EQ(::mkfifo((dir / "schtasks").c_str(), 0755), 0);
  EXPECT_EQ(schtasks_beside(exe), "schtasks") << "a fifo is not the program";
  std::filesystem::remove(dir / "schtasks");
  write_file(dir / "schtasks", "#!/bin/sh\n");
  // A regular file is taken and returned as its full path beside the executable.
  EXPECT_EQ(schtasks_beside(exe), dir / "schtasks");
}

TEST(SchtasksBesideTest, FindsTheInstalledProgramBelowLibexec) {
  kestrun::test_support::TempDir prefix;
  const std::string exe = prefix / "bin/kestrun";
  write_file(exe, "");
  write_file(prefix / "libexec/kestrun/schtasks", "#!/bin/sh\n");
  // The path comes back unnormalized, with bin/.. still in it.
  EXPECT_EQ(schtasks_beside(exe), prefix / "bin/../libexec/kestrun/schtasks");
  write_file(prefix / "bin/schtasks", "#!/bin/sh\n");
  EXPECT_EQ(schtasks_beside(exe), prefix / "bin/schtasks") << "the one beside comes first";
}

// A stand-in schtasks that records its arguments one per line, prints on
// standard output (which must be ignored), and fails when told to.
class ScheduleJobTest : public DataHomeTest {
 protected:
  void SetUp() override {
    write_file(program(),
               "#!/bin/sh\n"
               "here=${0%/*}\n"
               "printf '%s\\n' \"$@\" > \"$here/args\"\n"
               "echo 'SUCCESS: ignored'\n"
               "[ -f \"$here/stderr\" ] && cat \"$here/stderr\" >&2\n"
               "[ -f \"$here/exit\" ] && exit \"$(cat \"$here/exit\")\"\n"
               "exit 0\n");
    // The script must be executable to be started as a child.
    ASSERT_EQ(::chmod(program().c_str(), 0755), 0);
    make_dir(tmp_ / "src");
    make_dir(tmp_ / "bak");
    store_job("photos");
  }

  std::string program() const { return tmp_ / "bin/schtasks"; }

  void store_job(const std::string& name) {
    ASSERT_EQ(invoke("add_job", {{"name", name}, {"source", tmp_ / "src"}, {"backup", tmp_ / "bak"}, {"deep", false}})
                  .resolved(),
              "null");
  }

  // Sets the exit code for later runs. Standard error is written only when given, so a case
  // without it relies on the caller removing the old file first.
  void fail_with(int exit_code, std::optional<std::string> standard_error) {
    write_file(tmp_ / "bin/exit", std::to_string(exit_code));
    if (standard_error) write_file(tmp_ / "bin/stderr", *standard_error);
  }

  // The arguments of the last run, or nothing when it never ran.
  std::optional<Args> recorded() const {
    struct stat st;
    // A failed stat means the script never ran, which tells "not called" apart from "called with
    // no arguments".
    if (::stat((tmp_ / "bin/args").c_str(), &st) != 0) return std::nullopt;
    std::istringstream in(kestrun::test_support::read_file(tmp_ / "bin/args"));
    Args args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  CommandAnswer schedule(const std::string& name, const std::string& time, bool remove) {
    // Passes the script's path as the locate function, so no lookup beside the executable happens.
    return schedule_job(JobStore{data_dir()}, name, time, remove, [this] { return program(); });
  }

  // The /TR argument names the test binary, since schedule_job takes the current executable.
  static std::string executable() { return *platform::current_executable(); }
};

TEST_F(ScheduleJobTest, CreatesTheTaskOfTheStoredJobThroughTheCommand) {
  // No schtasks lies beside the test binary, so the one first on PATH runs.
  ScopedEnv path("PATH", (tmp_ / "bin") + ":" + getenv("PATH"));
  // PHOTOS matches the stored photos; the message and the task name use the stored spelling.
  const auto call = invoke("schedule_job", {{"name", "PHOTOS"}, {"time", "02:30"}, {"remove", false}});
  EXPECT_EQ(call.resolved(), R"("\"photos\" will verify daily at 02:30.")");
  EXPECT_EQ(recorded(), (Args{"/Create", "/F", "/SC", "DAILY", "/ST", "02:30", "/TN", "Morrowfen Kestrun - photos",
                              "/TR", "\"" + executable() + "\" --run-job \"photos\""}));
}

TEST_F(ScheduleJobTest, RemovingIgnoresTheTimeAndDeletesTheTask) {
  for (const char* time : {"", "99:99", "whenever"}) {
    SCOPED_TRACE(time);
    // Times that creation would refuse pass here, because the time is never checked when removing.
    const auto answer = schedule("Photos", time, true);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, R"("Nightly verification for \"photos\" removed.")");
    EXPECT_EQ(recorded(), (Args{"/Delete", "/TN", "Morrowfen Kestrun - photos", "/F"}));
  }
}

TEST_F(ScheduleJobTest, QuotedNamesStayOneArgumentOfTheTask) {
  for (const std::string name : {"say \"hi\"", "trail\\", "two  spaces"}) {
    SCOPED_TRACE(name);
    store_job(name);
    ASSERT_TRUE(schedule(name, "23:59", false).ok());
    const auto args = recorded();
    // Ten arguments, as in the create call: index 7 is the task name and index 9 the command line.
    ASSERT_TRUE(args && args->size() == 10u);
    EXPECT_EQ((*args)[7], "Morrowfen Kestrun - " + name);
    EXPECT_EQ(platform::split_windows_command_line((*args)[9]), (Args{executable(), "--run-job", name}));
  }
}

TEST_F(ScheduleJobTest, AFailureAnswersTheTrimmedStandardError) {
  struct Case {
    bool remove;
    int exit_code;
    std::optional<std::string> standard_error;
    std::string answer;
  };
  // Standard error is trimmed of surrounding white space, carriage returns included; with no
  // standard error the answer is empty; bytes that are not UTF-8 are replaced by the lossy
  // conversion.
  const Case cases[] = {
      {false, 1, " \r\nERROR: Invalid starttime.\r\n\t", "ERROR: Invalid starttime."},
      {true, 1, "ERROR: The system cannot find the file specified.\n",
       "ERROR: The system cannot find the file specified."},
      {true, 2, std::nullopt, ""},
      {false, 255, "\u3000bad \xff byte\u00a0\n", "bad \uFFFD byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Clears the previous case's standard error, since fail_with writes one only when given.
    std::filesystem::remove(tmp_ / "bin/stderr");
    fail_with(c.exit_code, c.standard_error);
    const auto answer = schedule("photos", "02:30", c.remove);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.answer);
  }
}

TEST_F(ScheduleJobTest, ChecksComeInOrderAndRunNothingOnFailure) {
  // The job is looked up before the time is tested.
  auto answer = schedule("nobody", "25:00", false);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no job named \"nobody\"");
  answer = schedule("nobody", "02:30", true);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no job named \"nobody\"");
  // The one-digit hour is refused only after the job has been found.
  answer = schedule("photos", "2:30", false);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "time must be 24h HH:MM, e.g. 02:30");
  // A hand-written list with the name in two letter cases: neither is meant.
  write_file(jobs_json(), R"([{"name": "Photos", "source": "/a", "backup": "/b"},
                              {"name": "photos", "source": "/c", "backup": "/d"}])");
  for (const bool remove : {false, true}) {
    answer = schedule("PHOTOS", "02:30", remove);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "more than one job is named \"PHOTOS\" ignoring letter case");
  }
  // None of these failures ran the script.
  EXPECT_EQ(recorded(), std::nullopt);
}

TEST_F(ScheduleJobTest, ANameHoldingANulByteIsRefusedNotCutShort) {
  // Only a hand-edited list holds such a name; cut at the NUL it would name
  // the task of job "a".
  write_file(jobs_json(), R"([{"name": "a\u0000b", "source": "/s", "backup": "/b"}])");
  for (bool remove : {false, true}) {
    // The three-byte name keeps its NUL, and the refusal shows the script never got a shortened
    // name.
    const auto answer = schedule(std::string("a\0b", 3), "02:30", remove);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "argument contains a NUL byte");
  }
  EXPECT_EQ(recorded(), std::nullopt);
}

TEST_F(ScheduleJobTest, AProgramThatCannotBeStartedAnswersTheSystemText) {
  for (bool remove : {false, true}) {
    const auto no_program = [] { return std::string("kestrun-no-such-schtasks"); };
    const auto answer = schedule_job(JobStore{data_dir()}, "photos", "02:30", remove, no_program);
    ASSERT_FALSE(answer.ok());
    // A bare name that is not on PATH cannot be launched, and the launch error is the answer for
    // both create and delete.
    EXPECT_EQ(answer.error(), "program not found");
  }
}

}  // namespace
}  // namespace kestrun::app
