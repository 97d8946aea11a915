#include "core/src/compare/hashing.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "platform/fs.h"

namespace kestrun {
namespace {

constexpr std::size_t kBufferSize = 524288;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: an explicit fetch spares every digest the provider lookup.
const EVP_MD* sha256_method() {
  static const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

platform::OsError digest_failure() { return platform::OsError::custom("SHA-256 computation failed"); }

}  // namespace

platform::OsResult<Sha256Digest> sha256_file(const std::string& path) {
  auto file = platform::ReadableFile::open(path);
  if (!file) return std::move(file).error();

  // calloc: zero-filled, and the allocator may skip the clearing of fresh pages.
  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(kBufferSize, 1)));
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!buffer || !context) return platform::OsError::from_errno(ENOMEM);
  if (EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1) return digest_failure();

  for (;;) {
    auto n = (*file)->read(buffer.get(), kBufferSize);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.get(), *n) != 1) return digest_failure();
  }

  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return digest_failure();
  }
  return digest;
}

HashResult hash_job(const HashJob& job) {
  HashResult result{job.rel, job.size, false};
  auto source = sha256_file(job.source_path);
  if (!source) {
    result.outcome = source.error().text();
    return result;
  }
  auto backup = sha256_file(job.backup_path);
  if (!backup) {
    result.outcome = backup.error().text();
    return result;
  }
  result.outcome = *source == *backup;
  return result;
}

std::vector<HashResult> hash_batch(const std::vector<HashJob>& jobs) {
  std::vector<HashResult> results(jobs.size());
  const auto run_all_here = [&] {
    for (std::size_t i = 0; i < jobs.size(); ++i) results[i] = hash_job(jobs[i]);
  };
  // A single job is not worth a trip through the pool.
  if (jobs.size() <= 1) {
    run_all_here();
    return results;
  }
  try {
    // One task per pair: file sizes vary too much for chunking to balance.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, jobs.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) results[i] = hash_job(jobs[i]);
        },
        tbb::simple_partitioner());
  } catch (...) {
    // The pool could not take the batch (out of resources): hash it here.
    run_all_here();
  }
  return results;
}

}  // namespace kestrun
