// The page files compiled into the executable: a read-only table from path
// key ("/index.html", "/main.js", "/styles.css") to Brotli-compressed bytes,
// written at build time by tools/embed_page. The table ends with a null key.
#pragma once

#include <cstddef>

namespace kestrun::shell {

struct EmbeddedFile {
  const char* key;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedFile kEmbeddedPage[];

}  // namespace kestrun::shell
