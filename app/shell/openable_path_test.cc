#include "app/shell/openable_path.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace kestrun::shell {
namespace {

TEST(OpenablePathTest, OnlyFilesResolvedInsideTheDataFolderAreOpened) {
  const test_support::TempDir tmp;
  const std::string data = tmp / "data";
  test_support::write_file(data + "/runs/photos/run-1/report.html", "<p>");
  test_support::write_file(tmp / "data-other/report.html", "<p>");
  test_support::write_file(tmp / "outside.html", "<p>");
  test_support::make_symlink(tmp / "outside.html", data + "/escape.html");
  test_support::make_symlink(data + "/runs/photos/run-1/report.html", tmp / "into-data.html");

  const auto report = openable_path(data + "/runs/photos/run-1/report.html", data);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(*report, data + "/runs/photos/run-1/report.html");
  // A link from outside that resolves into the data folder opens its target.
  const auto via_link = openable_path(tmp / "into-data.html", data);
  ASSERT_TRUE(via_link.ok()) << via_link.error();
  EXPECT_EQ(*via_link, data + "/runs/photos/run-1/report.html");

  for (const std::string& refused : {
           tmp / "outside.html",                      // outside
           data + "/escape.html",                     // a link leading out
           data + "/runs/../../outside.html",         // climbing out
           tmp / "data-other/report.html",            // a sibling sharing the prefix
           data,                                      // the folder itself
           data + "/runs",                            // a folder inside
           data + "/runs/photos/run-1/missing.html",  // nothing there
           std::string(""),
       }) {
    const auto result = openable_path(refused, data);
    EXPECT_FALSE(result.ok()) << refused;
    if (!result.ok()) {
      EXPECT_NE(result.error().find(refused), std::string::npos) << result.error();
    }
  }
  // Only a regular file is a file: a fifo would hang the application that opens it.
  ASSERT_EQ(::mkfifo((data + "/runs/photos/run-1/fifo.html").c_str(), 0644), 0);
  const auto fifo = openable_path(data + "/runs/photos/run-1/fifo.html", data);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), "not a file: " + data + "/runs/photos/run-1/fifo.html");
  // Without a data folder nothing opens.
  EXPECT_FALSE(openable_path(data + "/runs/photos/run-1/report.html", tmp / "no-such-folder").ok());
}

TEST(OpenablePathTest, OnlyWebMailAndTelephoneAddressesAreOpened) {
  for (const char* url :
       {"https://morrowfen.example/help", "http://x", "HTTPS://X", "mailto:a@b.example", "tel:+4412"}) {
    EXPECT_TRUE(is_openable_url(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "kestrun://app/index.html", "javascript:alert(1)", "ftp://x", "",
                          "/etc/passwd", "httpsx://x"}) {
    EXPECT_FALSE(is_openable_url(url)) << url;
  }
}

}  // namespace
}  // namespace kestrun::shell
