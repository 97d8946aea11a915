// Native dialogs the page may show: the open dialog (files, or a folder
// with directory set), the save dialog and the message box. None of them
// blocks the page's script; each answers its request when it closes: the
// chosen path, or null on cancel (the message box answers null).
#pragma once

#include <gtk/gtk.h>

#include "app/shell/bridge_reply.h"
#include "app/shell/bridge_request.h"

namespace kestrun::shell {

void show_file_dialog(GtkWindow* parent, const BridgeRequest& request, BridgeReplyPtr reply);
void show_message_box(GtkWindow* parent, const std::string& text, BridgeReplyPtr reply);

}  // namespace kestrun::shell
