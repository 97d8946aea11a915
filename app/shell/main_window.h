// The one window, labelled "main": title, content size, minimum size as
// geometry hints, the compiled-in icon, and the web view showing the page.
#pragma once

#include <gtk/gtk.h>

#include "app/shell/shell_state.h"

namespace kestrun::shell {

// Creates, shows and focuses the window; closing it clears the state's
// view, closes the emitter and leaves the main loop.
void open_main_window(ShellState* state);

}  // namespace kestrun::shell
