// Content comparison of file pairs: SHA-256 of each side, read through a
// 512 KiB buffer of its own, the source read to its end before the backup
// is opened. A directory's doubtful pairs form one batch that is hashed in
// parallel on the process-wide pool; results come back in queue order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/os_error.h"

namespace kestrun {

using Sha256Digest = std::array<unsigned char, 32>;

// Reads the file to its end, however long it is by then.
platform::OsResult<Sha256Digest> sha256_file(const std::string& path);

struct HashJob {
  std::string rel;          // text of the entry's relative path
  std::string source_path;  // raw bytes
  std::string backup_path;  // raw bytes
  std::uint64_t size = 0;   // the listed size of both sides
};

struct HashResult {
  std::string rel;
  std::uint64_t size = 0;
  // true when the digests are identical; otherwise the error's text.
  std::variant<bool, std::string> outcome;
};

// Never fails: an error of either side becomes the outcome. The backup is
// not opened when the source fails.
HashResult hash_job(const HashJob& job);

// Runs every job exactly once, in parallel, and waits for all of them.
// Results are in the order of jobs.
std::vector<HashResult> hash_batch(const std::vector<HashJob>& jobs);

}  // namespace kestrun
