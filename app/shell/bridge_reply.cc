/*
 * Holds references to the script message reply and its JS context for its lifetime. value and
 * error wrap their text as a bridge reply and send it as a JS string. The answered_ flag lets only
 * the first answer out. The destructor sends an error if nothing was answered.
 */
#include "app/shell/bridge_reply.h"

#include <string>

#include "app/shell/bridge_request.h"

namespace kestrun::shell {

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

BridgeReply::~BridgeReply() {
  // This must come before the unrefs, because send uses reply_ and context_.
  if (!answered_) send(bridge_error_reply("the request was not answered"));
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void BridgeReply::value(std::string_view json) { send(bridge_value_reply(json)); }

void BridgeReply::error(std::string_view text) { send(bridge_error_reply(text)); }

void BridgeReply::send(const std::string& reply_text) {
  if (answered_) return;
  answered_ = true;
  // The reply goes back as JSON text inside a JS string, not as a parsed object.
  JSCValue* value = jsc_value_new_string(context_, reply_text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

}  // namespace kestrun::shell
