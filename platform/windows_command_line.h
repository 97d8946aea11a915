// The Windows command-line convention, which the scheduled task's command
// line follows: quoting one argument so that it splits back unchanged, and
// splitting a command line into its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrun::platform {

// Wraps arg in double quotes; a quote inside is escaped as \" and the
// backslashes before a quote (or before the closing quote) are doubled.
std::string quote_windows_argument(std::string_view arg);

// Splits a command line by the same rules (CommandLineToArgvW for every
// argument after the program name).
std::vector<std::string> split_windows_command_line(std::string_view line);

}  // namespace kestrun::platform
