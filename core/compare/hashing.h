// Content comparison of file pairs: SHA-256 of each side, read through a
// 512 KiB buffer of its own, the source read to its end before the backup
// is opened. Files are opened relative to their folders' descriptors and
// only while they are still the regular files that were listed. A
// directory's doubtful pairs form one batch, which runs while the walk goes
// on; results come back in queue order. A batch's pairs are positions in
// the folder's two listings, which it keeps whole: 8 bytes per pair and one
// byte per source entry beside the listings themselves (about 24 bytes per
// entry and its name, 8 more with times).
//
// Threads and owners:
// - The walking thread makes a batch, asks whether it has finished, takes
//   its results and destroys it; no other thread touches the HashBatch.
// - The batch owns what its jobs read: the two folders (shared with the
//   walk's frames, so a folder closes only when both have let it go) and
//   the two listings (moved in). They stay until its results are taken or it
//   is destroyed, and the destructor first waits for every job.
// - Pool threads of the walk's HashPool (or the walking thread, for a small
//   batch) run the jobs, no more at once than the pool allows.
//   Each job reads the folders through const members only (never list()),
//   the listings only, and writes the one status slot of its own source
//   entry; errors go under a lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/listing.h"
#include "platform/dir_handle.h"
#include "platform/os_error.h"
#include "platform/result.h"

namespace kestrun {

struct HashJob {
  // The two folders and the entry's name in both, borrowed: in a batch from
  // the batch, which keeps them until every job is done; given to hash_job,
  // they must stay live and open until it returns.
  const platform::DirHandle* source_dir = nullptr;
  const platform::DirHandle* backup_dir = nullptr;
  std::string_view name;  // raw bytes
  platform::FileId source_id;
  platform::FileId backup_id;
  std::uint64_t size = 0;  // the listed size of both sides
};

// What reading a pair found: identical or differing contents.
enum class Contents { same, differ };

// The verdict when both sides were read to their ends; the error's text
// when either could not be. A verdict is its own type, so no error text can
// ever pass for one.
using PairOutcome = Result<Contents, std::string>;

// One name's entries in the two listings of a folder, by their positions.
struct ListedPair {
  std::uint32_t source = 0;
  std::uint32_t backup = 0;
};

// A folder's pairs to read, in queue order (the order of their source
// entries, each at most once), with what they are read through: the two
// folders and the two listings, which the pairs point into. Positions are
// 32-bit: a listing holds fewer than 2^32 entries.
struct FilePairs {
  std::shared_ptr<const platform::DirHandle> source_dir;
  std::shared_ptr<const platform::DirHandle> backup_dir;
  Listing source;
  Listing backup;
  std::vector<ListedPair> pairs;

  HashJob job(std::size_t i) const;
};

// Where one walk's batches run, and how many of their jobs read at once,
// the walking thread's own included: a job holds one file open at a time,
// so the walk bounds them by its share of the process's descriptors. With
// room for one job, every batch is hashed on the walking thread; with more,
// batches run on the pool's threads in an arena of the walk's own, as wide
// as that bound (and no wider than the pool). Made, used and destroyed on
// the walking thread, after every batch that ran in it.
class HashPool {
 public:
  explicit HashPool(std::size_t jobs_at_once);
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;
  ~HashPool();

 private:
  friend class HashBatch;
  struct Arena;
  std::unique_ptr<Arena> arena_;  // none: every job runs on the walking thread
};

// A batch that runs every job exactly once, started when it is made: in the
// pool, largest pair first, or at once on the calling thread when it is too
// small to be worth handing over or the pool has room for one job only. A
// job that throws gets the exception's text as its error. The batch keeps
// its folders and listings until its results are taken; the destructor
// waits for it. Every member is called on the thread that made it, and the
// pool outlives it.
class HashBatch {
 public:
  HashBatch();  // empty: finished, no results
  HashBatch(FilePairs pairs, HashPool& pool);
  HashBatch(HashBatch&&) noexcept;
  HashBatch& operator=(HashBatch&&) noexcept;
  HashBatch(const HashBatch&) = delete;
  HashBatch& operator=(const HashBatch&) = delete;
  ~HashBatch();

  // Every job has finished; never waits.
  bool finished() const;
  // How many listed entries the batch keeps (both listings).
  std::size_t listed_entries() const;
  // Waits for every job, then gives each pair's name, size and outcome to
  // each, in queue order. Only once; the listings are let go after it.
  void take_results(const std::function<void(std::string_view, std::uint64_t, PairOutcome)>& each);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// ---- For tests only. ----

using Sha256Digest = std::array<unsigned char, 32>;

// The SHA-256 of the file name of dir, read to its end, however long it is
// by then; what each side of a job is read with.
platform::OsResult<Sha256Digest> sha256_file(const platform::DirHandle& dir, std::string_view name,
                                             const platform::FileId& listed);

// One job as a batch runs it. Never fails: an error of either side becomes
// the outcome. The backup is not opened when the source fails.
PairOutcome hash_job(const HashJob& job);

// Test seam: called at the start of every job of a batch, on the thread
// that runs it. Empty by default.
void set_hash_job_hook(std::function<void(const HashJob&)> hook);

}  // namespace kestrun
