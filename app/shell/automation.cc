/*
 * Turns on WebKit automation for the context. When a session starts, it gives the session the
 * product name and version. It answers every create-web-view request from that session with the
 * ShellState's existing view. The state pointer is signal user data, so it must outlive the
 * context's sessions.
 */
#include "app/shell/automation.h"

#include "app/shell/identity.h"

namespace kestrun::shell {
namespace {

// Returns the existing view, so automation drives the page that is already loaded.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionMicro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, ShellState* state) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), state);
}

}  // namespace kestrun::shell
