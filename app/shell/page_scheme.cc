/*
 * Serves the page's own scheme from embedded files and marks it as secure in a web context.
 * register_page_scheme makes serve the handler for kPageScheme. For each request, serve checks the
 * address with is_page_uri, looks up the path with page_file, and answers either a 200 response or
 * a not-found error.
 */
#include "app/shell/page_scheme.h"

#include <cstring>
#include <string>

#include "app/shell/page_files.h"

namespace kestrun::shell {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Both checks must pass: an address outside kPageOrigin, or one with no path, is answered like
  // an unknown file and never reaches page_file.
  auto file = is_page_uri(uri) && path != nullptr ? page_file(path) : std::nullopt;
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(file->bytes.size());
  // g_bytes_new copies the file's bytes, so the stream does not depend on file, which ends with
  // this function.
  GBytes* bytes = g_bytes_new(file->bytes.data(), file->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only this function's own references, once the request has been finished with
  // the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
}

bool is_page_uri(const char* uri) {
  return uri != nullptr && std::strncmp(uri, kPageOrigin, std::strlen(kPageOrigin)) == 0;
}

}  // namespace kestrun::shell
