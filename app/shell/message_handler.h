// Carries the page's bridge requests to native code on the UI thread:
// commands to handle_invoke, dialogs, the message box and the opener. Only
// the page of Kestrun's own origin is answered; every answer resolves or
// rejects that request's promise exactly once.
#pragma once

#include <webkit2/webkit2.h>

#include "app/shell/shell_state.h"

namespace kestrun::shell {

void connect_bridge(WebKitUserContentManager* content, ShellState* state);

}  // namespace kestrun::shell
