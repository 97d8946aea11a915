// schtasks: daily tasks kept in the user's crontab (see run_schtasks.h).
#include <cstdio>
#include <string>
#include <vector>

#include "app/schtasks/run_schtasks.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto outcome = kestrun::schtasks::run_schtasks(args);
  std::fwrite(outcome.standard_output.data(), 1, outcome.standard_output.size(), stdout);
  std::fwrite(outcome.standard_error.data(), 1, outcome.standard_error.size(), stderr);
  return outcome.exit_code;
}
