// The schtasks program: creates or deletes a daily task in the user's
// crontab. Exit code 0 on success; 1 with a message for standard error on
// an argument it does not accept, a task that does not exist, or a crontab
// that cannot be read or installed (the crontab is then left as it was).
// Each change of the crontab holds the per-user lock of crontab_lock.h.
#pragma once

#include <string>
#include <vector>

namespace kestrun::schtasks {

struct Outcome {
  int exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

// args are the arguments after the program name. Reads XDG_DATA_HOME (carried
// into a created task) and the crontab program's test seam from the
// environment.
Outcome run_schtasks(const std::vector<std::string>& args);

}  // namespace kestrun::schtasks
