/*
 * Tests run_child against real programs found on PATH, covering captured streams, exit codes,
 * argument passing, stdin, large output, start failures, NUL refusal and descriptor leaks. run_ok
 * records a failed call and returns an empty ChildResult so later checks still run.
 */
#include "platform/process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/testing/temp_dir.h"

namespace kestrun::platform {
namespace {

ChildResult run_ok(const std::string& program, const std::vector<std::string>& args) {
  auto result = run_child(program, args);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
  return result.ok() ? result.value() : ChildResult{};
}

TEST(RunChild, CapturesBothStreamsAndTheExitCode) {
  const struct {
    const char* script;
    int exit_code;
    const char* out;
    const char* err;
  } cases[] = {
      {"printf 'to out'; printf 'to err' >&2; exit 3", 3, "to out", "to err"},
      {"kill -9 $$", 128 + 9, "", ""},
      {"kill -TERM $$", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Under sh -c, $$ names that shell, so kill signals the child itself and the exit code becomes
    // 128 plus the signal number, for example 128 + 9 = 137 for SIGKILL.
    const auto result = run_ok("sh", {"-c", c.script});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.standard_output, c.out);
    EXPECT_EQ(result.standard_error, c.err);
  }
  // A NUL inside a literal needs its length spelled out.
  EXPECT_EQ(run_ok("sh", {"-c", "printf 'a\\0b'"}).standard_output, std::string("a\0b", 3));
}

TEST(RunChild, PassesArgumentsUnchangedAndStdinIsTheNullDevice) {
  // The word after the script becomes $0, so "name" is not printed. The empty argument shows as an
  // empty field between bars, and $HOME stays literal because no shell expands it first.
  const auto args = run_ok("sh", {"-c", "printf '%s|' \"$@\"", "name", "a b", "", "it's", "$HOME"});
  EXPECT_EQ(args.standard_output, "a b||it's|$HOME|");
  // readlink prints where its own descriptor 0 points.
  const auto stdin_target = run_ok("readlink", {"/proc/self/fd/0"});
  EXPECT_EQ(stdin_target.standard_output, "/dev/null\n");
}

TEST(RunChild, ReadsBothStreamsTogetherSoALargeOutputCannotStall) {
  // Each stream is far larger than a pipe buffer; reading one stream to its
  // end before the other would leave the child blocked forever.
  const auto result = run_ok("sh", {"-c",
                                    "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; "
                                    "head -c 300000 /dev/zero"});
  EXPECT_EQ(result.exit_code, 0);
  // Both stdout writes land here: 300000 + 300000 bytes.
  EXPECT_EQ(result.standard_output.size(), 600000u);
  EXPECT_EQ(result.standard_error.size(), 300000u);
}

TEST(RunChild, ReportsAProgramThatCannotBeStarted) {
  test_support::TempDir tmp;
  test_support::write_file(tmp / "not-executable", "#!/bin/sh\n");
  // Mode 0644 leaves no execute bit, so starting the file fails with EACCES rather than being
  // reported as not found.
  ASSERT_EQ(chmod((tmp / "not-executable").c_str(), 0644), 0);
  const struct {
    std::string program;
    const char* text;
  } cases[] = {
      {"kestrun-no-such-program-anywhere", "program not found"},
      {tmp / "missing", "program not found"},
      {tmp / "not-executable", "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto result = run_child(c.program, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), c.text);
  }
}

TEST(RunChild, RefusesANulByteRatherThanCuttingAnArgumentShort) {
  test_support::TempDir tmp;
  const std::string ran = tmp / "ran";
  // Cut at the NUL, the child would see only "touch <ran>" and run it.
  auto cut = run_child("sh", {"-c", "touch " + ran + std::string("\0 && false", 10)});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text(), "argument contains a NUL byte");
  auto program = run_child(std::string("sh\0x", 4), {"-c", "touch " + ran});
  ASSERT_FALSE(program.ok());
  EXPECT_EQ(program.error().text(), "path contains a NUL byte");
  // Neither refused call may have started sh, so the file must not exist.
  EXPECT_FALSE(file_status(ran, false).ok());
}

TEST(RunChild, LeavesNoDescriptorOpen) {
  auto count_fds = [] {
    auto names = list_names("/proc/self/fd");
    return names.ok() ? names->size() : 0;
  };
  // Counts descriptors before and after a success, a missing program and a nonzero exit; any
  // descriptor left open raises the count.
  const auto before = count_fds();
  (void)run_child("true", {});
  (void)run_child("kestrun-no-such-program-anywhere", {});
  (void)run_child("sh", {"-c", "echo x; echo y >&2; exit 1"});
  EXPECT_EQ(count_fds(), before);
}

}  // namespace
}  // namespace kestrun::platform
