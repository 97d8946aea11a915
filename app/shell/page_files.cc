/*
 * Serves the page files compiled into the executable. page_file scans the null-terminated
 * kEmbeddedPage table for an exact key, decompresses the Brotli bytes on every call with no
 * caching, and pairs them with content_type_for's guess from the key's suffix.
 */
#include "app/shell/page_files.h"

#include <cstring>

#include <brotli/decode.h>

#include "app/shell/embedded_page.h"

namespace kestrun::shell {
namespace {

// An empty suffix always matches.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Decodes in 16 KiB rounds, appending what each round wrote, while the decoder reports it needs
// more output. A truncated stream stops the loop without success, and bytes left after the stream
// ends also count as failure.
std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    std::size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace

// Keys compare byte for byte with no normalisation, so case, query strings, trailing slashes and
// dot segments all miss.
std::optional<PageFile> page_file(std::string_view key) {
  for (const EmbeddedFile* file = kEmbeddedPage; file->key != nullptr; ++file) {
    if (key != file->key) continue;
    auto bytes = decompress(file->data, file->size);
    if (!bytes) return std::nullopt;
    return PageFile{std::move(*bytes), content_type_for(key)};
  }
  return std::nullopt;
}

// Only the final suffix counts, and case matters: ".HTML" falls through to
// application/octet-stream.
std::string content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html; charset=utf-8";
  if (ends_with(key, ".js")) return "text/javascript; charset=utf-8";
  if (ends_with(key, ".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace kestrun::shell
