// The entry the executable looks up after loading this module.
#include <string>
#include <vector>

#include "app/shell/shell.h"

extern "C" __attribute__((visibility("default"))) int kestrun_shell_run_window_mode(
    const std::vector<std::string>& args) {
  return kestrun::shell::run_window_mode(args);
}
