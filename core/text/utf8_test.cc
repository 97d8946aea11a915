/*
 * Table tests for the UTF-8 helpers: each input's validity and lossy form are checked, and
 * trimming is checked on ASCII, non-ASCII and non-white-space edges.
 */
#include "core/text/utf8.h"

#include <gtest/gtest.h>

namespace kestrun::text {
namespace {

TEST(Utf8, ValidityAndLossyConversion) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  // In the surrogate case 0xED allows a second byte only up to 0x9F, so each of the three bytes is
  // replaced alone; in the cut-off case the two bytes seen before the end form one maximal
  // subpart, so one U+FFFD.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA4rger", true, "\xC3\xA4rger"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three bad bytes
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                              // cut-off sequence
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(to_utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace("  Nightly \t\n"), "Nightly");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8"), "x y");  // NBSP, ideographic space, LS
  EXPECT_EQ(trim_unicode_whitespace(" \x0B\x0C\r "), "");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not White_Space
  // 0xFF starts no sequence, so the forward walk stops on it and the backward walk finds length 0
  // where it expects 1; the byte stays.
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
}

}  // namespace
}  // namespace kestrun::text
