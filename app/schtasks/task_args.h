// The two argument lists this schtasks accepts, and nothing else:
//   /Create /F /SC DAILY /ST HH:MM /TN <task name> /TR <command line>
//   /Delete /TN <task name> /F
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace kestrun::schtasks {

struct CreateTask {
  int hour = 0;
  int minute = 0;
  std::string name;
  std::string command_line;  // the /TR text, Windows command-line convention
};

struct DeleteTask {
  std::string name;
};

using TaskRequest = std::variant<CreateTask, DeleteTask>;

// The arguments after the program name. The error is the message for
// standard error (it names the offending argument and shows the usage).
Result<TaskRequest, std::string> parse_task_args(const std::vector<std::string>& args);

}  // namespace kestrun::schtasks
