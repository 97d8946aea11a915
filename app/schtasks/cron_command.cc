#include "app/schtasks/cron_command.h"

#include <vector>

#include <fmt/format.h>

#include "platform/windows_command_line.h"

namespace kestrun::schtasks {
namespace {

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Takes one argument written by cron_quote off the front of text and gives
// its value; nothing when the front is not exactly such an argument.
std::optional<std::string> take_quoted(std::string_view& text) {
  std::string value;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '\'') {
        quoted = false;
      } else {
        value += c;
      }
      ++i;
    } else if (c == '\'') {
      quoted = true;
      ++i;
    } else if (c == '\\' && i + 1 < text.size()) {
      value += text[i + 1];
      i += 2;
    } else {
      break;
    }
  }
  if (quoted || i == 0 || cron_quote(value) != text.substr(0, i)) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

}  // namespace

// Cron turns "\%" into "%", cuts the command at any other "%", and (in some
// builds) turns "\\" into "\". So every "%" leaves the single quotes and is
// written \% right after a closing quote, where no backslash can pair with
// it; and every backslash of the argument is followed by a closing quote,
// which cron never touches.
std::string cron_quote(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) {
    switch (c) {
      case '\'': out += "'\\''"; break;
      case '%': out += "'\\%'"; break;
      case '\\': out += "\\''"; break;
      default: out += c;
    }
  }
  out += '\'';
  return out;
}

Result<std::string, std::string> cron_command(std::string_view task_command_line,
                                              const std::optional<std::string>& data_home) {
  const std::vector<std::string> args = platform::split_windows_command_line(task_command_line);
  if (args.empty()) return fail(std::string("ERROR: The task's command line (/TR) names no program.\n"));

  std::string command;
  if (data_home && data_home->starts_with('/')) {
    if (has_line_break(*data_home)) {
      return fail(std::string("ERROR: XDG_DATA_HOME holds a line break, which a crontab line cannot carry.\n"));
    }
    command = "XDG_DATA_HOME=" + cron_quote(*data_home) + " ";
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (has_line_break(args[i])) {
      return fail(fmt::format(
          "ERROR: Argument {} of the task's command line holds a line break, which a crontab line cannot carry.\n",
          i + 1));
    }
    if (i > 0) command += ' ';
    command += cron_quote(args[i]);
  }
  return command;
}

bool is_task_command(std::string_view command) {
  constexpr std::string_view kDataHome = "XDG_DATA_HOME=";
  if (command.starts_with(kDataHome)) {
    command.remove_prefix(kDataHome.size());
    const auto home = take_quoted(command);
    if (!home || !home->starts_with('/') || !command.starts_with(' ')) return false;
    command.remove_prefix(1);
  }
  std::vector<std::string> args;
  for (;;) {
    auto arg = take_quoted(command);
    if (!arg) return false;
    args.push_back(std::move(*arg));
    if (command.empty()) break;
    if (!command.starts_with(' ')) return false;
    command.remove_prefix(1);
  }
  return args.size() == 3 && args[1] == "--run-job";
}

}  // namespace kestrun::schtasks
