// What the running shell holds while its one window is open. Lives on the
// UI thread; the window's destruction clears the view and closes the
// emitter so that late events are dropped.
#pragma once

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/shell/ui_emitter.h"

namespace kestrun::shell {

struct ShellState {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<UiEmitter> emitter;
  bool automation = false;
};

}  // namespace kestrun::shell
