/*
 * Passes the command-line arguments, as strings, to app_main with the window-mode entry point.
 */
#include <string>
#include <vector>

#include "app/main/app_main.h"
#include "app/main/shell_module.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return kestrun::app::app_main(args, &kestrun::app::run_window_mode_from_module);
}
