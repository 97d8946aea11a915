#include "core/src/compare/hashing.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <numeric>
#include <utility>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace kestrun {
namespace {

constexpr std::size_t kBufferSize = 524288;

// Bytes read by a batch (both sides) up to which the walking thread hashes it
// alone.
constexpr std::uint64_t kInlineBytes = 64 * 1024;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: an explicit fetch spares every digest the provider lookup.
const EVP_MD* sha256_method() {
  static const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

platform::OsError digest_failure() { return platform::OsError::custom("SHA-256 computation failed"); }

// The read buffer and digest context of one thread. A digest runs start to
// end on one thread, so each digest still reads through a 512 KiB buffer of
// its own; keeping it spares a zero-filled allocation per file, which on
// trees of small files cost more than the hashing itself.
struct ThreadHasher {
  std::unique_ptr<char[]> buffer{new (std::nothrow) char[kBufferSize]()};
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context{EVP_MD_CTX_new()};
};

}  // namespace

platform::OsResult<Sha256Digest> sha256_file(const platform::DirHandle& dir, std::string_view name,
                                             const platform::FileId& listed) {
  auto file = dir.open_file(name, listed);
  if (!file) return std::move(file).error();

  thread_local ThreadHasher hasher;
  if (!hasher.buffer || !hasher.context) return platform::OsError::from_errno(ENOMEM);
  char* buffer = hasher.buffer.get();
  EVP_MD_CTX* context = hasher.context.get();
  if (EVP_DigestInit_ex(context, sha256_method(), nullptr) != 1) return digest_failure();

  for (;;) {
    auto n = file->read(buffer, kBufferSize);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    if (EVP_DigestUpdate(context, buffer, *n) != 1) return digest_failure();
  }

  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) {
    return digest_failure();
  }
  return digest;
}

namespace {

Result<bool, std::string> compare_pair(const HashJob& job) {
  auto source = sha256_file(*job.source_dir, job.name, job.source_id);
  if (!source) return source.error().text();
  auto backup = sha256_file(*job.backup_dir, job.name, job.backup_id);
  if (!backup) return backup.error().text();
  return *source == *backup;
}

std::function<void(const HashJob&)>& hash_job_hook() {
  static std::function<void(const HashJob&)> hook;
  return hook;
}

// One job of a batch; whatever it throws stays with its own pair. The
// result already holds an error text, so even a failure to copy the
// exception's text never leaves a made-up outcome.
void run_job(const HashJob& job, HashResult& result) noexcept {
  try {
    if (const auto& hook = hash_job_hook()) hook(job);
    result.outcome = compare_pair(job);
  } catch (const std::exception& e) {
    try {
      result.outcome = std::string(e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace

HashResult hash_job(const HashJob& job) { return HashResult{job.rel, job.size, compare_pair(job)}; }

void set_hash_job_hook(std::function<void(const HashJob&)> hook) { hash_job_hook() = std::move(hook); }

struct HashBatch::State {
  explicit State(std::vector<HashJob> batch) : jobs(std::move(batch)), order(jobs.size()), unfinished(jobs.size()) {
    results.reserve(jobs.size());
    for (const auto& job : jobs) results.push_back(HashResult{job.rel, job.size, std::string("not compared")});
    // Largest pairs first: a large pair left to the end of a batch would
    // keep one thread busy while the others wait. Results still go to their
    // queue position.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].size > jobs[b].size; });
  }

  // Takes the next pair until none is left.
  void take_jobs() noexcept {
    for (std::size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1)) {
      run_job(jobs[order[i]], results[order[i]]);
      unfinished.fetch_sub(1, std::memory_order_release);
    }
  }

  // Waits for the tasks handed to the pool.
  void join() noexcept {
    if (!on_pool) return;
    try {
      pool.wait();
    } catch (...) {
      // The tasks throw nothing; whatever they left undone is taken after.
    }
    on_pool = false;
  }

  std::vector<HashJob> jobs;
  std::vector<HashResult> results;
  std::vector<std::size_t> order;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> unfinished;
  tbb::task_group pool;
  bool on_pool = false;
};

HashBatch::HashBatch(std::vector<HashJob> jobs) : state_(std::make_unique<State>(std::move(jobs))) {
  const auto& all = state_->jobs;
  // A batch this small is hashed on the calling thread: handing it to the
  // pool and waiting for it costs about as much as the hashing itself.
  std::uint64_t bytes = 0;
  for (const auto& job : all) bytes += 2 * std::min(job.size, kInlineBytes);  // no wrap-around
  if (all.size() <= 1 || bytes <= kInlineBytes) {
    state_->take_jobs();
    return;
  }
  // One task per worker; each takes the next pair until none is left.
  const auto workers =
      std::min<std::size_t>(all.size(), static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  State* state = state_.get();
  try {
    for (std::size_t w = 0; w < workers; ++w) {
      state->on_pool = true;
      state->pool.run([state] { state->take_jobs(); });
    }
  } catch (...) {
    // The pool could not take (all of) the batch: the rest is hashed when
    // the results are taken.
  }
}

HashBatch::HashBatch() = default;
HashBatch::HashBatch(HashBatch&&) noexcept = default;

HashBatch& HashBatch::operator=(HashBatch&& other) noexcept {
  if (state_) state_->join();
  state_ = std::move(other.state_);
  return *this;
}

HashBatch::~HashBatch() {
  if (state_) state_->join();
}

bool HashBatch::done() const { return !state_ || state_->unfinished.load(std::memory_order_acquire) == 0; }

std::vector<HashResult> HashBatch::take_results() {
  if (!state_) return {};
  state_->join();
  state_->take_jobs();
  auto results = std::move(state_->results);
  state_.reset();
  return results;
}

std::vector<HashResult> hash_batch(const std::vector<HashJob>& jobs) { return HashBatch(jobs).take_results(); }

}  // namespace kestrun
