// The embedded table against the page folder it was built from.
#include "app/shell/page_files.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace kestrun::shell {
namespace {

// Compares each embedded file with its source under KESTRUN_PAGE_DIR, so a table built from stale
// files fails here.
TEST(PageFilesTest, EachKeyGivesThePageFileBytesWithItsContentType) {
  const struct {
    const char* key;
    const char* content_type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/main.js", "text/javascript; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(KESTRUN_PAGE_DIR) + c.key;
    // Checked first so a missing source file reports itself instead of a byte mismatch.
    ASSERT_TRUE(std::filesystem::exists(source)) << "no page file " << source;
    const auto file = page_file(c.key);
    ASSERT_TRUE(file.has_value()) << c.key;
    EXPECT_EQ(file->bytes, test_support::read_file(source)) << c.key;
    EXPECT_EQ(file->content_type, c.content_type) << c.key;
  }
}

TEST(PageFilesTest, EveryOtherPathIsRefused) {
  // Covers empty and root keys, a missing leading slash, wrong case, a trailing slash, dot
  // segments, a subfolder, a query string and a file never embedded.
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/../ui/index.html", "/ui/main.js",
                          "/main.js?x=1", "/favicon.ico"}) {
    EXPECT_FALSE(page_file(key).has_value()) << key;
  }
}

}  // namespace
}  // namespace kestrun::shell
