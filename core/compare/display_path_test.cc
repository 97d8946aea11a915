/*
 * Checks display_path on prefixed, near-prefixed, mid-path, plain, empty and invalid UTF-8 paths
 * against their expected text.
 */
#include "core/compare/display_path.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace kestrun {
namespace {

TEST(DisplayPath, DropsOnlyALeadingExtendedLengthPrefix) {
  // The prefix alone becomes empty text, while a shorter or mid-path one stays, since only the
  // first four bytes are compared.
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\?\\C:\\Data\\Backup", "C:\\Data\\Backup"},
      {"\\\\?\\UNC\\server\\share\\x", "UNC\\server\\share\\x"},
      {"\\\\?\\", ""},
      {"\\\\?", "\\\\?"},
      {"C:\\\\?\\x", "C:\\\\?\\x"},
      {"/srv/backup", "/srv/backup"},
      {"", ""},
      {"/srv/b\xff", "/srv/b\uFFFD"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(display_path(path), text) << path;
}

}  // namespace
}  // namespace kestrun
