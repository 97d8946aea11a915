#include "core/compare/hashing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <openssl/evp.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "platform/invariant.h"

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
// trees of small files cost more than the hashing itself. It is not filled
// in advance either: reading small files touches only its first pages.
struct ThreadHasher {
  std::unique_ptr<char[]> buffer{new (std::nothrow) char[kBufferSize]};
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

PairOutcome compare_pair(const HashJob& job) {
  auto source = sha256_file(*job.source_dir, job.name, job.source_id);
  if (!source) return fail(source.error().text());
  auto backup = sha256_file(*job.backup_dir, job.name, job.backup_id);
  if (!backup) return fail(backup.error().text());
  return *source == *backup ? Contents::same : Contents::differ;
}

std::function<void(const HashJob&)>& hash_job_hook() {
  static std::function<void(const HashJob&)> hook;
  return hook;
}

}  // namespace

PairOutcome hash_job(const HashJob& job) { return compare_pair(job); }

void set_hash_job_hook(std::function<void(const HashJob&)> hook) { hash_job_hook() = std::move(hook); }

// An arena as wide as the jobs that may read at once: its one slot kept
// for the walking thread, which enters it only to wait for a batch, and
// width - 1 for pool threads. Jobs are enqueued, so they stay in the arena
// for its threads whatever the walking thread does meanwhile.
struct HashPool::Arena {
  explicit Arena(int threads) : width(threads), arena(threads, 1) {}
  const int width;
  tbb::task_arena arena;
};

HashPool::HashPool(std::size_t jobs_at_once) {
  KS_INVARIANT(jobs_at_once >= 1, "a walk hashes at least one job at a time");
  const std::size_t pool_width = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const std::size_t width = std::min(jobs_at_once, pool_width);
  // One job at a time is the walking thread's: an arena without threads of
  // its own would be given one all the same.
  if (width >= 2) arena_ = std::make_unique<Arena>(static_cast<int>(width));
}

HashPool::~HashPool() = default;

HashJob FilePairs::job(std::size_t i) const {
  const Entry s = source.entry(pairs[i].source);
  const Entry b = backup.entry(pairs[i].backup);
  return HashJob{source_dir.get(), backup_dir.get(), source.name(pairs[i].source), s.id, b.id, s.size};
}

struct HashBatch::State {
  // What became of a pair, one byte per entry of the source listing, and
  // the text of each error apart (errors are rare). A pair left not
  // compared is reported as such.
  enum Status : std::uint8_t { no_pair, not_compared, same, differs, failed };

  explicit State(FilePairs batch) : pairs(std::move(batch)), status(pairs.source.size(), no_pair) {
    KS_INVARIANT(pairs.pairs.empty() || (pairs.source_dir && pairs.backup_dir),
                 "a batch with pairs to read owns both folders");
    for (const ListedPair& pair : pairs.pairs) {
      KS_INVARIANT(pair.source < pairs.source.size() && pair.backup < pairs.backup.size(),
                   "a batch's pairs point into its listings");
      // Each job writes the slot of its source entry alone: a second
      // pairing would have two jobs write one slot and lose a result.
      KS_INVARIANT(status[pair.source] == no_pair, "a source entry is paired at most once");
      status[pair.source] = not_compared;
    }
    // Largest pairs first: a large pair left to the end of a batch would
    // keep one thread busy while the others wait; pairs of one size keep
    // their queue order. Results still come back in queue order, which is
    // the order of the source entries.
    std::sort(pairs.pairs.begin(), pairs.pairs.end(), [&](const ListedPair& a, const ListedPair& b) {
      const std::uint64_t size_a = pairs.source.entry_size(a.source);
      const std::uint64_t size_b = pairs.source.entry_size(b.source);
      return size_a != size_b ? size_a > size_b : a.source < b.source;
    });
    unfinished = pairs.pairs.size();
  }

  // One job; whatever it throws stays with its own pair. A failure to keep
  // the exception's text leaves the pair not compared, never a made-up
  // outcome.
  void run_job(std::size_t i) noexcept {
    const std::uint32_t at = pairs.pairs[i].source;
    try {
      const HashJob job = pairs.job(i);
      if (const auto& hook = hash_job_hook()) hook(job);
      auto outcome = compare_pair(job);
      if (outcome) {
        status[at] = *outcome == Contents::same ? same : differs;
      } else {
        record_error(at, std::move(outcome).error());
      }
    } catch (const std::exception& e) {
      try {
        record_error(at, e.what());
      } catch (...) {
      }
    } catch (...) {
    }
  }

  void record_error(std::uint32_t at, std::string text) {
    const std::lock_guard<std::mutex> lock(errors_mutex);
    errors.emplace_back(at, std::move(text));
    status[at] = failed;
  }

  // Takes the next pair until none is left.
  void take_jobs() noexcept {
    for (std::size_t i = next.fetch_add(1); i < pairs.pairs.size(); i = next.fetch_add(1)) {
      run_job(i);
      unfinished.fetch_sub(1, std::memory_order_release);
    }
  }

  // Waits for the tasks handed to the pool, helping with its tasks
  // meanwhile.
  void join() noexcept {
    if (arena == nullptr) return;
    try {
      arena->execute([this] { tasks.wait(); });
    } catch (...) {
      // The tasks throw nothing; whatever they left undone is taken after.
    }
    arena = nullptr;
  }

  FilePairs pairs;             // largest first; owns the folders and listings the jobs read
  std::vector<Status> status;  // one slot per source entry, written by its own job only
  std::mutex errors_mutex;
  std::vector<std::pair<std::uint32_t, std::string>> errors;  // (source entry, text), as they failed
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> unfinished{0};
  tbb::task_group tasks;                               // this batch's tasks in the pool
  tbb::task_arena* arena = nullptr;                    // where they run, until they are waited for
  [[no_unique_address]] platform::OwningThread owner;  // the thread that made the batch
};

HashBatch::HashBatch(FilePairs pairs, HashPool& pool) : state_(std::make_unique<State>(std::move(pairs))) {
  State* state = state_.get();
  const std::size_t count = state->pairs.pairs.size();
  // A batch this small is hashed on the calling thread: handing it to the
  // pool and waiting for it costs about as much as the hashing itself. A
  // larger one, even a single large pair, runs while the walk goes on.
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < count && bytes <= kInlineBytes; ++i) {
    const std::uint64_t size = state->pairs.source.entry_size(state->pairs.pairs[i].source);
    bytes += 2 * std::min(size, kInlineBytes);  // no wrap-around
  }
  if (bytes <= kInlineBytes || !pool.arena_) {
    state->take_jobs();
    return;
  }
  // One task per thread of the arena; each takes the next pair until none
  // is left.
  const auto tasks = std::min<std::size_t>(count, static_cast<std::size_t>(pool.arena_->width));
  state->arena = &pool.arena_->arena;
  try {
    for (std::size_t t = 0; t < tasks; ++t) state->arena->enqueue(state->tasks.defer([state] { state->take_jobs(); }));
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
  if (!state_) return;
  KS_INVARIANT(state_->owner.is_current(), "a batch is waited for on the thread that made it");
  state_->join();
}

bool HashBatch::finished() const {
  KS_INVARIANT(!state_ || state_->owner.is_current(), "a batch is asked on the thread that made it");
  return !state_ || state_->unfinished.load(std::memory_order_acquire) == 0;
}

std::size_t HashBatch::listed_entries() const {
  return state_ ? state_->pairs.source.size() + state_->pairs.backup.size() : 0;
}

void HashBatch::take_results(const std::function<void(std::string_view, std::uint64_t, PairOutcome)>& each) {
  if (!state_) return;
  KS_INVARIANT(state_->owner.is_current(), "a batch's results are taken on the thread that made it");
  state_->join();
  state_->take_jobs();
  const std::unique_ptr<State> state = std::move(state_);
  std::sort(state->errors.begin(), state->errors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto error = state->errors.begin();
  const Listing& source = state->pairs.source;
  for (std::size_t at = 0; at < source.size(); ++at) {
    switch (state->status[at]) {
      case State::no_pair: break;
      case State::same: each(source.name(at), source.entry_size(at), Contents::same); break;
      case State::differs: each(source.name(at), source.entry_size(at), Contents::differ); break;
      case State::failed: each(source.name(at), source.entry_size(at), fail(std::move((error++)->second))); break;
      case State::not_compared: each(source.name(at), source.entry_size(at), fail(std::string("not compared"))); break;
    }
  }
}

}  // namespace kestrun
