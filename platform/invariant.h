// Invariants the code relies on, stated where they must hold. The sanitizer
// build (KESTRUN_CHECK_INVARIANTS) checks each one: a broken invariant
// prints where it is and what it says to stderr and aborts. Other builds
// compile them to nothing: the condition is still compiled, so it cannot
// go stale, but never evaluated.
#pragma once

#include <thread>

namespace kestrun::platform {

#ifdef KESTRUN_CHECK_INVARIANTS
inline constexpr bool kChecksInvariants = true;
#else
inline constexpr bool kChecksInvariants = false;
#endif

// Prints "file:line: invariant broken: text" to stderr and aborts.
[[noreturn]] void invariant_broken(const char* file, int line, const char* text) noexcept;

// The thread an object belongs to: the one that made it. Where invariants
// are not checked it holds nothing and every thread counts as its own.
class OwningThread {
 public:
  bool is_current() const {
#ifdef KESTRUN_CHECK_INVARIANTS
    return id_ == std::this_thread::get_id();
#else
    return true;
#endif
  }

 private:
#ifdef KESTRUN_CHECK_INVARIANTS
  std::thread::id id_ = std::this_thread::get_id();
#endif
};

}  // namespace kestrun::platform

#ifdef KESTRUN_CHECK_INVARIANTS
#define KS_INVARIANT(condition, text) \
  ((condition) ? void() : ::kestrun::platform::invariant_broken(__FILE__, __LINE__, text))
#else
#define KS_INVARIANT(condition, text) static_cast<void>(false && (condition))
#endif
