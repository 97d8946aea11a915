// The script placed into the page before any of its own scripts run: it
// defines __SHELL__ (core.invoke, event.listen/unlisten/emit, dialog.open/
// save/message, opener.openPath/openUrl) and replaces alert with a native
// message box that does not wait. Requests travel as JSON texts through the
// script message handler named kBridgeHandlerName.
#pragma once

#include <string>
#include <string_view>

namespace kestrun::shell {

// A plain identifier: the script names it inside a quoted property.
inline constexpr const char* kBridgeHandlerName = "kestrun";

const std::string& bridge_script();

// A script that hands one event to the page's listeners.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace kestrun::shell
