/*
 * Serves openPath and openUrl. An address must pass is_openable_url and is launched as given. A
 * path must pass openable_path against the data folder, then becomes a file URI. launch gives the
 * URI to GIO's default handler and answers null or an error text.
 */
#include "app/shell/opener.h"

#include <string>

#include <gio/gio.h>

#include "app/shell/openable_path.h"
#include "core/jobs/data_dir.h"

namespace kestrun::shell {
namespace {

// The refusal names what could not be opened, so the page can show it as is.
void launch(const char* uri, const std::string& what, BridgeReply& reply) {
  GError* error = nullptr;
  // GIO may fail without setting an error, hence the fallback text; g_clear_error frees it and
  // tolerates null.
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    reply.value("null");
    return;
  }
  reply.error("cannot open " + what + ": " + (error != nullptr ? error->message : "no application opens it"));
  g_clear_error(&error);
}

}  // namespace

void open_with_default_app(const BridgeRequest& request, BridgeReply& reply) {
  // The address is read from the request's text field.
  if (request.op == BridgeOp::open_url) {
    if (!is_openable_url(request.text)) return reply.error("not permitted: " + request.text);
    return launch(request.text.c_str(), request.text, reply);
  }
  // The data folder is looked up on every request.
  const auto folder = data_dir();
  if (!folder) return reply.error(folder.error().short_text());
  const auto target = openable_path(request.path, *folder);
  if (!target) return reply.error(target.error());
  gchar* uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
  if (uri == nullptr) return reply.error("cannot open " + request.path);
  // Launches the resolved target, and a failure names it rather than the path the page sent.
  launch(uri, *target, reply);
  g_free(uri);
}

}  // namespace kestrun::shell
