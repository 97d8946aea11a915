#include "core/src/compare/hashing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/compare/walk_test_support.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using kestrun::testing::OpenWatch;
using kestrun::testing::TempDir;
using kestrun::testing::write_file;

std::string hex(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(Sha256File, MatchesTheStandardTestVectors) {
  struct Case {
    std::string content;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Spans two reads of the 512 KiB buffer and part of a third.
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    write_file(tmp / "f", c.content);
    auto digest = sha256_file(tmp / "f");
    ASSERT_TRUE(digest.ok()) << digest.error().text();
    EXPECT_EQ(hex(*digest), c.digest) << c.content.size() << " bytes";
  }
}

TEST(Sha256File, ReportsTheSystemErrorOfAFileThatCannotBeRead) {
  TempDir tmp;
  auto missing = sha256_file(tmp / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto directory = sha256_file(tmp.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text(), "Is a directory (os error 21)");
}

TEST(HashBatch, GivesEveryJobItsOwnResultInQueueOrder) {
  TempDir tmp;
  std::vector<HashJob> jobs;
  std::vector<std::variant<bool, std::string>> expected;
  for (int i = 0; i < 60; ++i) {
    const std::string name = std::to_string(i);
    const std::string content(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26));
    write_file(tmp / ("s" + name), content);
    switch (i % 3) {
      case 0:  // equal
        write_file(tmp / ("b" + name), content);
        expected.emplace_back(true);
        break;
      case 1:  // same size, last byte differs (the empty one is equal)
        write_file(tmp / ("b" + name), i == 0 ? content : content.substr(1) + "#");
        expected.emplace_back(false);
        break;
      case 2:  // backup missing
        expected.emplace_back("No such file or directory (os error 2)");
        break;
    }
    jobs.push_back(HashJob{"rel" + name, tmp / ("s" + name), tmp / ("b" + name), content.size()});
  }
  const auto results = hash_batch(jobs);
  ASSERT_EQ(results.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(results[i].rel, jobs[i].rel);
    EXPECT_EQ(results[i].size, jobs[i].size);
    EXPECT_EQ(results[i].outcome, expected[i]) << i;
  }
  EXPECT_TRUE(hash_batch({}).empty());
}

TEST(HashJob, TheBackupIsNotOpenedWhenTheSourceFails) {
  TempDir tmp;
  write_file(tmp / "b", "x");
  {
    OpenWatch watch({tmp / "b"});
    const HashResult result = hash_job(HashJob{"r", tmp / "missing", tmp / "b", 1});
    EXPECT_EQ(result.outcome, (std::variant<bool, std::string>("No such file or directory (os error 2)")));
    EXPECT_FALSE(watch.any_opened());
  }
  const HashResult backup_fails = hash_job(HashJob{"r", tmp / "b", tmp.path(), 1});
  EXPECT_EQ(backup_fails.outcome, (std::variant<bool, std::string>("Is a directory (os error 21)")));
}

}  // namespace
}  // namespace kestrun
