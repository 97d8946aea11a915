// WebDriver support, switched on only by the single argument --automation:
// the context allows an automation session, and the session's browsing
// context is the main window's web view, already showing the page.
#pragma once

#include <webkit2/webkit2.h>

#include "app/shell/shell_state.h"

namespace kestrun::shell {

void allow_automation(WebKitWebContext* context, ShellState* state);

}  // namespace kestrun::shell
