// Kestrun's own URI scheme: kestrun://app/<key> serves the embedded page
// files and refuses every other address. Nothing is read from disk.
#pragma once

#include <webkit2/webkit2.h>

namespace kestrun::shell {

inline constexpr const char* kPageScheme = "kestrun";
inline constexpr const char* kPageOrigin = "kestrun://app/";
inline constexpr const char* kStartPage = "kestrun://app/index.html";

void register_page_scheme(WebKitWebContext* context);

// True for an address of the page's own origin.
bool is_page_uri(const char* uri);

}  // namespace kestrun::shell
