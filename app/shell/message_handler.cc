/*
 * Joins the page's bridge to native code. connect_bridge injects the bridge script and registers
 * the handler, so every postMessage arrives at on_message. on_message checks the page's address,
 * the message type and the parse, refusing each failure through the reply, then serve_request
 * routes the op to the dispatcher, a dialog, the message box or the opener. The reply is a
 * shared_ptr so that callbacks finishing later can keep it alive.
 */
#include "app/shell/message_handler.h"

#include <string>
#include <utility>

#include "app/main/dispatcher.h"
#include "app/shell/bridge_script.h"
#include "app/shell/dialogs.h"
#include "app/shell/opener.h"
#include "app/shell/page_scheme.h"

namespace kestrun::shell {
namespace {

// The args are moved out of the consumed request, but the command is copied because the
// unknown-command text needs it afterwards. Both lambdas capture the shared reply by value, so it
// outlives this call until the dispatcher resolves or rejects.
void invoke_command(ShellState& state, BridgeRequest& request, const BridgeReplyPtr& reply) {
  app::Call call;
  call.command = request.command;
  call.args = std::move(request.args);
  call.responder.resolve = [reply](std::string json) { reply->value(json); };
  call.responder.reject = [reply](std::string error) { reply->error(error); };
  call.emitter = state.emitter;
  if (!app::handle_invoke(std::move(call))) reply->error(app::unknown_command_text(request.command));
}

// The dialogs get their own copy of the shared reply and answer when they close; the opener
// answers before returning, so a plain reference is enough.
void serve_request(ShellState& state, BridgeRequest request, const BridgeReplyPtr& reply) {
  switch (request.op) {
    case BridgeOp::invoke: return invoke_command(state, request, reply);
    case BridgeOp::open_dialog:
    case BridgeOp::save_dialog: return show_file_dialog(state.window, request, reply);
    case BridgeOp::message_box: return show_message_box(state.window, request.text, reply);
    case BridgeOp::open_path:
    case BridgeOp::open_url: return open_with_default_app(request, *reply);
  }
}

// Returns TRUE on every branch, so the message counts as handled here after a reply has been made
// or handed on.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  auto reply = std::make_shared<BridgeReply>(raw_reply, jsc_value_get_context(value));
  // Checked on each message rather than once, because the view may have navigated away from the
  // page, or be null after the window is destroyed.
  if (state.view == nullptr || !is_page_uri(webkit_web_view_get_uri(state.view))) {
    reply->error("not permitted outside Kestrun's own page");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reply->error("malformed bridge request");
    return TRUE;
  }
  // jsc_value_to_string allocates a copy that is freed right after parsing; the parsed request
  // holds its own std::string copies.
  gchar* text = jsc_value_to_string(value);
  auto request = parse_bridge_request(text);
  g_free(text);
  if (!request) {
    reply->error(request.error());
    return TRUE;
  }
  serve_request(state, std::move(*request), reply);
  return TRUE;
}

}  // namespace

// The script goes into the top frame only, at document start, so __SHELL__ exists before the
// page's own scripts and never in subframes. The signal detail names the handler, so only messages
// posted to it reach on_message.
void connect_bridge(WebKitUserContentManager* content, ShellState* state) {
  WebKitUserScript* script = webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), state);
}

}  // namespace kestrun::shell
