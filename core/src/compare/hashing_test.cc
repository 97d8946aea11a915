/*
 * Checks the content comparison from the single digest up to whole batches. sha256_file is checked
 * against fixed digests; hash_batch must give one result per job in queue order whether digests
 * are equal, differ or a backup is missing. A throwing hook must stay an error of its own pair,
 * both inline and on the pool. hash_job must not open the backup once the source fails. Pairs
 * builds each job from files written into its folders s and b, with ids read from disk.
 */
#include "core/src/compare/hashing.h"

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/compare/testing/walk_test_support.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using kestrun::test_support::file_id;
using kestrun::test_support::open_folder;
using kestrun::test_support::OpenWatch;
using kestrun::test_support::ScopedHashJobHook;
using kestrun::test_support::TempDir;
using kestrun::test_support::write_file;

// A pair's outcome as one comparable value: the verdict or the error text.
std::variant<bool, std::string> as_variant(const Result<bool, std::string>& outcome) {
  // A good result yields the verdict and a failed one its error text, so a single EXPECT_EQ covers
  // both kinds of outcome.
  if (outcome.ok()) return *outcome;
  return outcome.error();
}

// Lower-case hex with two digits per byte, high nibble first: the byte 0xab becomes "ab".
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
  // One folder handle serves every case: the file is rewritten in place and its id is read again
  // each time, so each digest sees the current content.
  const platform::DirHandle dir = open_folder(tmp.path());
  for (const auto& c : cases) {
    write_file(tmp / "f", c.content);
    auto digest = sha256_file(dir, "f", file_id(tmp / "f"));
    ASSERT_TRUE(digest.ok()) << digest.error().text();
    EXPECT_EQ(hex(*digest), c.digest) << c.content.size() << " bytes";
  }
}

// Pairs name in folders s and b of one temporary folder.
struct Pairs {
  TempDir tmp;
  platform::DirHandle source;
  platform::DirHandle backup;
  Pairs() {
    kestrun::test_support::make_dir(tmp / "s");
    kestrun::test_support::make_dir(tmp / "b");
    source = open_folder(tmp / "s");
    backup = open_folder(tmp / "b");
  }
  HashJob job(const std::string& name, std::uint64_t size) const {
    const std::string backup_path = tmp / ("b/" + name);
    // A missing backup gets an empty FileId, so the job can still be built and the failure shows
    // up only when hash_batch opens it.
    const platform::FileId backup_id = ::access(backup_path.c_str(), F_OK) == 0 ? file_id(backup_path) : platform::FileId{};
    return HashJob{"rel" + name, &source, &backup, name, file_id(tmp / ("s/" + name)), backup_id, size};
  }
};

TEST(HashBatch, GivesEveryJobItsOwnResultInQueueOrder) {
  Pairs p;
  std::vector<HashJob> jobs;
  std::vector<std::variant<bool, std::string>> expected;
  // Sizes run from 0 to 58 * 997 = 57826 bytes, and every kind of outcome occurs 20 times. The
  // batch reads far more than 64 KiB, so it goes to the pool.
  for (int i = 0; i < 60; ++i) {
    const std::string name = std::to_string(i);
    const std::string content(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26));
    write_file(p.tmp / ("s/" + name), content);
    switch (i % 3) {
      case 0:  // equal
        write_file(p.tmp / ("b/" + name), content);
        expected.emplace_back(true);
        break;
      case 1:  // same size, last byte differs (the empty one is equal)
        // Dropping the first byte and appending "#" keeps the size, so only the digests can tell
        // the sides apart.
        write_file(p.tmp / ("b/" + name), i == 0 ? content : content.substr(1) + "#");
        expected.emplace_back(false);
        break;
      case 2:  // backup missing
        expected.emplace_back("No such file or directory (os error 2)");
        break;
    }
    jobs.push_back(p.job(name, content.size()));
  }
  // The 60 results must come back in queue order, although the pool starts with the largest pairs.
  const auto results = hash_batch(jobs);
  ASSERT_EQ(results.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(results[i].rel, jobs[i].rel);
    EXPECT_EQ(results[i].size, jobs[i].size);
    EXPECT_EQ(as_variant(results[i].outcome), expected[i]) << i;
  }
  // An empty batch never reaches the pool and yields no results.
  EXPECT_TRUE(hash_batch({}).empty());
}

TEST(HashBatch, AJobThatThrowsIsAnErrorOfItsOwnPairOnly) {
  Pairs p;
  std::vector<HashJob> jobs;
  // Four pairs of 40000 bytes count 4 * 2 * 40000 = 320000 bytes, above the 64 KiB inline limit,
  // so the full batch runs on the pool while a single job runs on the calling thread.
  const std::string content(40000, 'x');  // large enough a batch for the pool
  for (const char* name : {"a", "b", "c", "d"}) {
    write_file(p.tmp / (std::string("s/") + name), content);
    write_file(p.tmp / (std::string("b/") + name), content);
    jobs.push_back(p.job(name, content.size()));
  }
  // The throwing job is tried once at the head of the queue and once in the middle.
  for (const std::size_t throwing : {std::size_t{0}, std::size_t{2}}) {
    const ScopedHashJobHook hook([&](const HashJob& job) {
      if (job.name == jobs[throwing].name) throw std::runtime_error("out of luck");
    });
    // Alone (the walking thread runs it) and in a batch for the pool.
    const std::vector<HashJob> alone{jobs[throwing]};
    const std::vector<HashJob>& all = jobs;
    for (const std::vector<HashJob>* batch : {&alone, &all}) {
      const auto results = hash_batch(*batch);
      ASSERT_EQ(results.size(), batch->size());
      for (std::size_t i = 0; i < batch->size(); ++i) {
        EXPECT_EQ(results[i].rel, (*batch)[i].rel);
        // Only the pair whose name matches gets the exception's text; every other pair must still
        // compare equal.
        const bool threw = (*batch)[i].name == jobs[throwing].name;
        const std::variant<bool, std::string> expected =
            threw ? std::variant<bool, std::string>("out of luck") : std::variant<bool, std::string>(true);
        EXPECT_EQ(as_variant(results[i].outcome), expected) << (*batch)[i].name;
      }
    }
  }
}

TEST(HashJob, TheBackupIsNotOpenedWhenTheSourceFails) {
  Pairs p;
  write_file(p.tmp / "b/x", "x");
  OpenWatch watch({p.tmp / "b/x"});
  const HashResult result =
      hash_job(HashJob{"r", &p.source, &p.backup, "x", platform::FileId{}, file_id(p.tmp / "b/x"), 1});
  EXPECT_EQ(as_variant(result.outcome), (std::variant<bool, std::string>("No such file or directory (os error 2)")));
  // The watch on b/x proves that a failed source stops the job before the backup is touched.
  EXPECT_FALSE(watch.any_opened());
}

}  // namespace
}  // namespace kestrun
