#include <string>
#include <vector>

#include "app/main/app_main.h"
#include "app/shell/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return kestrun::app::app_main(args, &kestrun::shell::run_window_mode);
}
