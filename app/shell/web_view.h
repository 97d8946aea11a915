// The main window's web view: a persistent profile in a folder of Kestrun's
// own, the page scheme, the bridge, developer tools off, no new windows, no
// permission requests granted, no navigation away from the page's own
// origin, no reload or history navigation, and no context menu but a text
// field's cut, copy and paste. With automation on, a WebDriver session may
// drive this view.
#pragma once

#include <webkit2/webkit2.h>

#include "app/shell/shell_state.h"

namespace kestrun::shell {

WebKitWebView* create_web_view(ShellState* state);

}  // namespace kestrun::shell
