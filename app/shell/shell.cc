/*
 * Runs the desktop shell. It initialises GTK and builds a ShellState whose emitter delivers events
 * into the window's web view as script. It then opens the main window and blocks in the GTK main
 * loop until the loop quits, after which it ends the process directly.
 */
#include "app/shell/shell.h"

#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

#include "app/main/shell_module.h"
#include "app/shell/bridge_script.h"
#include "app/shell/identity.h"
#include "app/shell/main_window.h"
#include "app/shell/shell_state.h"

namespace kestrun::shell {
namespace {

std::shared_ptr<UiEmitter> make_emitter(ShellState* state) {
  return std::make_shared<UiEmitter>([state](const std::string& event, const std::string& payload) {
    // Events that come while no view is set are dropped rather than evaluated on a null view.
    if (state->view == nullptr) return;
    const std::string script = event_delivery_script(event, payload);
    webkit_web_view_evaluate_javascript(state->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace

int run_window_mode(const std::vector<std::string>& args) {
  g_set_prgname(kApplicationId);
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return app::fatal_stop(std::string("cannot open a window: no display available (DISPLAY=") +
                           (display != nullptr ? display : "") + ")");
  }
  gdk_set_program_class(kWindowClass);

  ShellState state;
  // Automation is on only when the arguments are exactly one extra argument, "--automation"; any
  // other argument list leaves it off.
  state.automation = args.size() == 2 && args[1] == "--automation";
  state.emitter = make_emitter(&state);
  open_main_window(&state);
  gtk_main();

  // Runs still going end with the process: leave without running static
  // destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kestrun::shell
