#include "platform/windows_command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrun::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The task's command line is built as "<exe>" --run-job "<name>"; whatever
// the name holds, it must split back into exactly those three arguments.
TEST(WindowsCommandLine, TaskCommandLineSplitsBackIntoItsThreeArguments) {
  const std::string names[] = {
      "Photos",
      "two words",
      "say \"hi\"",
      "it's",
      "a; rm -rf ~",
      "$(touch /tmp/owned)",
      "`id`",
      "100% %PATH%",
      "ends with \\",
      "ends with \\\\",
      "\\\"",
      "a\\\"b",
      "\\\\server\\share\\",
      "\"\"",
      "\"",
      "",
      " ",
      "tab\there",
      "line\nbreak",
      "Fotos \xC3\xBC \xE2\x9C\x93",
  };
  const std::string exe = "/opt/my \"apps\"\\kestrun";
  for (const std::string& name : names) {
    const std::string line = quote_windows_argument(exe) + " --run-job " + quote_windows_argument(name);
    EXPECT_THAT(split_windows_command_line(line), ElementsAre(exe, "--run-job", name)) << line;
  }
}

TEST(WindowsCommandLine, QuotesOnlyWhatMustBeEscaped) {
  const struct {
    std::string arg, quoted;
  } cases[] = {
      {"Photos", "\"Photos\""},                                          // same text as the plain template
      {"a b", "\"a b\""},           {"", "\"\""}, {"a\\b", "\"a\\b\""},  // a backslash before a letter stays single
      {"a\"b", "\"a\\\"b\""},                                            // quote escaped
      {"a\\\"b", "\"a\\\\\\\"b\""},  // backslash before a quote doubled, quote escaped
      {"a\\", "\"a\\\\\""},          // trailing backslash doubled
      {"it's %x%", "\"it's %x%\""},  // nothing else is touched
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsCommandLine, SplitsByTheRuntimeRules) {
  const struct {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"\"abc\" d e", {"abc", "d", "e"}},
      {"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
      {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
      {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
      {"a\"b\"\" c d", {"ab\" c d"}},  // "" inside quotes is a literal quote
      {"  \t lead and trail \t ", {"lead", "and", "trail"}},
      {"\"\" x", {"", "x"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(split_windows_command_line(c.line), ElementsAreArray(c.args)) << c.line;
  }
}

}  // namespace
}  // namespace kestrun::platform
