// Opens what the page asks for with the desktop's default application: a
// file inside the data folder (openPath) or a web, mail or telephone
// address (openUrl). Anything else is refused with a text.
#pragma once

#include "app/shell/bridge_reply.h"
#include "app/shell/bridge_request.h"

namespace kestrun::shell {

void open_with_default_app(const BridgeRequest& request, BridgeReply& reply);

}  // namespace kestrun::shell
