/*
 * Accepts exactly two argument lists by matching the arguments against fixed patterns, where an
 * empty slot takes any value. It then checks the time and the task name. The first argument
 * chooses the pattern. mismatch reports the first difference in position order, and reports
 * surplus arguments only after every position has matched. Every error starts with "ERROR: ", and
 * syntax errors also append the usage text.
 */
#include "app/schtasks/task_args.h"

#include <optional>

#include <fmt/format.h>

namespace kestrun::schtasks {
namespace {

constexpr const char* kUsage =
    "Usage: schtasks /Create /F /SC DAILY /ST HH:MM /TN <task name> /TR <command line>\n"
    "       schtasks /Delete /TN <task name> /F\n";

// One position of an argument list: a fixed word, or a value (nullopt).
using Pattern = std::vector<std::optional<std::string>>;

// parse_task_args reads positions 5, 7 and 9 of this pattern, so changing it shifts those indices.
const Pattern kCreate = {"/Create",    "/F",  "/SC",        "DAILY", "/ST",
                         std::nullopt, "/TN", std::nullopt, "/TR",   std::nullopt};
const Pattern kDelete = {"/Delete", "/TN", std::nullopt, "/F"};

std::string syntax_error(const std::string& what) {
  return fmt::format("ERROR: Invalid syntax: {}.\n{}", what, kUsage);
}

// Checks args against pattern; the error names the first mismatch.
std::optional<std::string> mismatch(const std::vector<std::string>& args, const Pattern& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (i >= args.size()) {
      // A missing value names the argument before it. {"/Delete", "/TN"} fails at position 2 with
      // "the value after "/TN" is missing". Both patterns start with a fixed word, so args[i - 1]
      // exists here.
      return syntax_error(pattern[i] ? fmt::format("argument {} (\"{}\") is missing", i + 1, *pattern[i])
                                     : fmt::format("the value after \"{}\" is missing", args[i - 1]));
    }
    if (pattern[i] && args[i] != *pattern[i]) {
      return syntax_error(fmt::format("argument {} is \"{}\" where \"{}\" is expected", i + 1, args[i], *pattern[i]));
    }
  }
  // Checked only after every position has matched, so a wrong word is reported before a surplus
  // argument.
  if (args.size() > pattern.size()) {
    return syntax_error(fmt::format("unexpected argument \"{}\" after the end of the list", args[pattern.size()]));
  }
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM", 00:00 to 23:59, exactly five bytes.
std::optional<std::pair<int, int>> parse_time(const std::string& text) {
  // The size check comes first, so the indexing is in range. The byte checks reject signs, spaces
  // and multibyte characters.
  if (text.size() != 5 || text[2] != ':' || !is_digit(text[0]) || !is_digit(text[1]) || !is_digit(text[3]) ||
      !is_digit(text[4])) {
    return std::nullopt;
  }
  // "02:30" gives 2 and 30. "24:00" has the right shape but fails the range check below.
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::pair{hour, minute};
}

// Only emptiness is refused. Any other text is a valid name.
std::optional<std::string> check_name(const std::string& name) {
  if (name.empty()) return std::string("ERROR: The task name cannot be empty.\n");
  return std::nullopt;
}

}  // namespace

Result<TaskRequest, std::string> parse_task_args(const std::vector<std::string>& args) {
  // Returning here keeps the args[0] below in range.
  if (args.empty()) return fail(syntax_error("no arguments"));

  if (args[0] == "/Create") {
    if (auto error = mismatch(args, kCreate)) return fail(std::move(*error));
    const auto time = parse_time(args[5]);
    if (!time) {
      return fail(fmt::format("ERROR: Invalid start time \"{}\": expected HH:MM from 00:00 to 23:59.\n", args[5]));
    }
    if (auto error = check_name(args[7])) return fail(std::move(*error));
    // The command line is passed on unchecked. run_schtasks converts it and refuses it there if it
    // cannot.
    return TaskRequest(CreateTask{time->first, time->second, args[7], args[9]});
  }
  if (args[0] == "/Delete") {
    if (auto error = mismatch(args, kDelete)) return fail(std::move(*error));
    if (auto error = check_name(args[2])) return fail(std::move(*error));
    return TaskRequest(DeleteTask{args[2]});
  }
  // Matching is exact and case-sensitive, so "/create" is refused.
  return fail(syntax_error(fmt::format("argument 1 is \"{}\" where \"/Create\" or \"/Delete\" is expected", args[0])));
}

}  // namespace kestrun::schtasks
