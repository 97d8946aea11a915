/*
 * Reports a broken invariant on stderr, flushing first so the message survives the abort.
 */
#include "platform/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace kestrun::platform {

void invariant_broken(const char* file, int line, const char* text) noexcept {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, text);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kestrun::platform
