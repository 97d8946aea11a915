// The shell command of a task's crontab line. The task's command line (the
// /TR text, Windows command-line convention) is split back into its
// arguments, and each argument is quoted so that /bin/sh, after cron's own
// "%" handling, receives exactly that argument: no argument can add a
// command or another argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrun::schtasks {

// One argument for a crontab command: single-quoted for /bin/sh, every "%"
// escaped for cron, every backslash placed where cron leaves it alone.
std::string cron_quote(std::string_view arg);

// The command for the crontab line. When data_home (the scheduling process's
// XDG_DATA_HOME) is set and absolute, the command carries it as
// XDG_DATA_HOME='...' so the nightly run finds the same data folder. The
// error is the message for standard error: an empty command line, or a line
// break in an argument (a crontab line cannot hold one).
Result<std::string, std::string> cron_command(std::string_view task_command_line,
                                              const std::optional<std::string>& data_home);

// True only for a command of the exact shape cron_command writes for a task:
// the optional XDG_DATA_HOME='...' prefix, then three arguments, the program,
// '--run-job' and the job name, each written by cron_quote.
bool is_task_command(std::string_view command);

}  // namespace kestrun::schtasks
