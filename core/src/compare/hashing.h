// Content comparison of file pairs: SHA-256 of each side, read through a
// 512 KiB buffer of its own, the source read to its end before the backup
// is opened. Files are opened relative to their folders' descriptors and
// only while they are still the regular files that were listed. A
// directory's doubtful pairs form one batch, which runs while the walk goes
// on; results come back in queue order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_handle.h"
#include "platform/os_error.h"
#include "platform/result.h"

namespace kestrun {

using Sha256Digest = std::array<unsigned char, 32>;

// Reads the file name of dir to its end, however long it is by then.
platform::OsResult<Sha256Digest> sha256_file(const platform::DirHandle& dir, std::string_view name,
                                             const platform::FileId& listed);

struct HashJob {
  std::string rel;  // text of the entry's relative path
  // The two folders and the entry's name in both. The folders are not
  // owned: they must remain live and open until hash_job or hash_batch
  // has returned for this job.
  const platform::DirHandle* source_dir = nullptr;
  const platform::DirHandle* backup_dir = nullptr;
  std::string name;  // raw bytes
  platform::FileId source_id;
  platform::FileId backup_id;
  std::uint64_t size = 0;  // the listed size of both sides
};

struct HashResult {
  std::string rel;
  std::uint64_t size = 0;
  // true when the digests are identical, false when they differ; the
  // error's text when either side could not be read.
  Result<bool, std::string> outcome;
};

// Never fails: an error of either side becomes the outcome. The backup is
// not opened when the source fails.
HashResult hash_job(const HashJob& job);

// A batch that runs every job exactly once, started when it is made: on
// the pool, largest pair first, or at once on the calling thread when it is
// too small to be worth handing over. A job that throws gets the
// exception's text as its error. The jobs' folders must stay open until the
// batch is done; the destructor waits for it.
class HashBatch {
 public:
  HashBatch();  // empty: done, no results
  explicit HashBatch(std::vector<HashJob> jobs);
  HashBatch(HashBatch&&) noexcept;
  HashBatch& operator=(HashBatch&&) noexcept;
  HashBatch(const HashBatch&) = delete;
  HashBatch& operator=(const HashBatch&) = delete;
  ~HashBatch();

  // Every job has finished; never waits.
  bool done() const;
  // Waits for every job; results in the order of jobs. Only once.
  std::vector<HashResult> take_results();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Runs a batch and waits for it.
std::vector<HashResult> hash_batch(const std::vector<HashJob>& jobs);

// Test seam: called at the start of every job of hash_batch, on the thread
// that runs it. Empty by default.
void set_hash_job_hook(std::function<void(const HashJob&)> hook);

}  // namespace kestrun
