#include "core/compare/hashing.h"

#include <unistd.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/compare/testing/walk_test_support.h"
#include "platform/invariant.h"
#include "platform/testing/temp_dir.h"

namespace kestrun {
namespace {

using kestrun::test_support::file_id;
using kestrun::test_support::open_folder;
using kestrun::test_support::OpenWatch;
using kestrun::test_support::ScopedHashJobHook;
using kestrun::test_support::TempDir;
using kestrun::test_support::write_file;

// No error text, and nothing else but a verdict, can become a pair's verdict.
static_assert(!std::is_convertible_v<const char*, PairOutcome>);
static_assert(!std::is_convertible_v<bool, PairOutcome>);
static_assert(!std::is_convertible_v<std::string, PairOutcome>);

// A pair's outcome as one comparable value: the verdict or the error text.
std::variant<Contents, std::string> as_variant(const PairOutcome& outcome) {
  if (outcome.ok()) return *outcome;
  return outcome.error();
}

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
  const platform::DirHandle dir = open_folder(tmp.path());
  for (const auto& c : cases) {
    write_file(tmp / "f", c.content);
    auto digest = sha256_file(dir, "f", file_id(tmp / "f"));
    ASSERT_TRUE(digest.ok()) << digest.error().text();
    EXPECT_EQ(hex(*digest), c.digest) << c.content.size() << " bytes";
  }
}

// Pairs of one name in folders s and b of one temporary folder.
struct Pairs {
  TempDir tmp;
  std::shared_ptr<platform::DirHandle> source;
  std::shared_ptr<platform::DirHandle> backup;
  Pairs() {
    kestrun::test_support::make_dir(tmp / "s");
    kestrun::test_support::make_dir(tmp / "b");
    source = std::make_shared<platform::DirHandle>(open_folder(tmp / "s"));
    backup = std::make_shared<platform::DirHandle>(open_folder(tmp / "b"));
  }
  static std::uint32_t position(const Listing& listing, std::string_view name) {
    std::uint32_t i = 0;
    while (i < listing.size() && listing.name(i) != name) ++i;
    EXPECT_LT(i, listing.size()) << name;
    return i;
  }
  // Both folders as they are listed now; the pairs of the names, given in
  // name order.
  FilePairs batch(const std::vector<std::string>& names) {
    FilePairs pairs{source, backup, std::move(list_dir(*source)).value(), std::move(list_dir(*backup)).value(), {}};
    for (const auto& name : names) {
      pairs.pairs.push_back(ListedPair{position(pairs.source, name), position(pairs.backup, name)});
    }
    return pairs;
  }
};

// Each job a batch gives back, as "name size", and its outcome.
struct Taken {
  std::vector<std::string> jobs;
  std::vector<std::variant<Contents, std::string>> outcomes;
};

// As wide as a machine of many cores.
constexpr std::size_t kJobsAtOnce = 16;

Taken take(FilePairs pairs) {
  Taken taken;
  HashPool pool(kJobsAtOnce);
  HashBatch batch(std::move(pairs), pool);
  batch.take_results([&](std::string_view name, std::uint64_t size, PairOutcome outcome) {
    taken.jobs.push_back(std::string(name) + " " + std::to_string(size));
    taken.outcomes.push_back(as_variant(outcome));
  });
  return taken;
}

TEST(HashBatch, GivesEveryJobItsOwnResultInQueueOrder) {
  Pairs p;
  std::vector<std::string> names;
  std::vector<std::string> jobs;
  std::vector<std::variant<Contents, std::string>> expected;
  for (int i = 0; i < 60; ++i) {
    // Queue order is name order; the largest (last) pairs are read first.
    const std::string name{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
    const std::string content(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26));
    write_file(p.tmp / ("s/" + name), content);
    switch (i % 3) {
      case 0:  // equal
        write_file(p.tmp / ("b/" + name), content);
        expected.emplace_back(Contents::same);
        break;
      case 1:  // same size, last byte differs (the empty one is equal)
        write_file(p.tmp / ("b/" + name), i == 0 ? content : content.substr(1) + "#");
        expected.emplace_back(Contents::differ);
        break;
      case 2:  // backup gone after it was listed
        write_file(p.tmp / ("b/" + name), content);
        expected.emplace_back(std::string("No such file or directory (os error 2)"));
        break;
    }
    names.push_back(name);
    jobs.push_back(name + " " + std::to_string(content.size()));
  }
  FilePairs pairs = p.batch(names);
  for (int i = 2; i < 60; i += 3) ASSERT_EQ(::unlink((p.tmp / ("b/" + names[i])).c_str()), 0);
  const Taken taken = take(std::move(pairs));
  EXPECT_EQ(taken.jobs, jobs);
  EXPECT_EQ(taken.outcomes, expected);
  EXPECT_TRUE(take(p.batch({})).jobs.empty());
}

TEST(HashBatch, AJobThatThrowsIsAnErrorOfItsOwnPairOnly) {
  Pairs p;
  const std::vector<std::string> names{"a", "b", "c", "d"};
  const std::string content(40000, 'x');  // large enough a batch for the pool
  for (const auto& name : names) {
    write_file(p.tmp / ("s/" + name), content);
    write_file(p.tmp / ("b/" + name), content);
  }
  for (const std::string& throwing : {names[0], names[2]}) {
    const ScopedHashJobHook hook([&](const HashJob& job) {
      if (job.name == throwing) throw std::runtime_error("out of luck");
    });
    // Alone (the walking thread runs it) and in a batch for the pool.
    for (const std::vector<std::string>& batch : {std::vector<std::string>{throwing}, names}) {
      std::vector<std::variant<Contents, std::string>> expected;
      for (const auto& name : batch) {
        expected.push_back(name == throwing ? std::variant<Contents, std::string>(std::string("out of luck"))
                                            : std::variant<Contents, std::string>(Contents::same));
      }
      EXPECT_EQ(take(p.batch(batch)).outcomes, expected) << batch.size();
    }
  }
}

TEST(HashBatch, KeepsItsFoldersOpenAfterEveryoneElseLetThemGo) {
  Pairs p;
  const std::string content(100000, 'k');  // large enough for the pool
  for (const std::string name : {"a", "b"}) {
    write_file(p.tmp / ("s/" + name), content);
    write_file(p.tmp / ("b/" + name), content);
  }
  std::promise<void> released;
  std::shared_future<void> go = released.get_future().share();
  // Every job waits until the walk's own references are gone.
  const ScopedHashJobHook hook([&](const HashJob&) { go.wait(); });
  HashPool pool(kJobsAtOnce);
  HashBatch batch(p.batch({"a", "b"}), pool);
  p.source.reset();
  p.backup.reset();
  released.set_value();
  std::vector<std::variant<Contents, std::string>> outcomes;
  batch.take_results(
      [&](std::string_view, std::uint64_t, PairOutcome outcome) { outcomes.push_back(as_variant(outcome)); });
  EXPECT_EQ(outcomes, (std::vector<std::variant<Contents, std::string>>{Contents::same, Contents::same}));
}

TEST(HashBatchDeathTest, ASecondPairingOfOneSourceEntryIsCaught) {
  if (!platform::kChecksInvariants) GTEST_SKIP() << "this build does not check invariants";
  Pairs p;
  write_file(p.tmp / "s/a", "a");
  write_file(p.tmp / "b/a", "a");
  write_file(p.tmp / "b/b", "a");
  FilePairs pairs = p.batch({"a", "a"});
  pairs.pairs[1].backup = 1;  // the same source entry against another backup entry
  HashPool pool(kJobsAtOnce);
  EXPECT_DEATH(HashBatch(std::move(pairs), pool), "a source entry is paired at most once");
}

TEST(HashJob, TheBackupIsNotOpenedWhenTheSourceFails) {
  Pairs p;
  write_file(p.tmp / "b/x", "x");
  OpenWatch watch({p.tmp / "b/x"});
  const PairOutcome outcome =
      hash_job(HashJob{p.source.get(), p.backup.get(), "x", platform::FileId{}, file_id(p.tmp / "b/x"), 1});
  EXPECT_EQ(as_variant(outcome),
            (std::variant<Contents, std::string>(std::string("No such file or directory (os error 2)"))));
  EXPECT_FALSE(watch.any_opened());
}

}  // namespace
}  // namespace kestrun
