/*
 * Implements Counts addition and the mapping between DriftKind values and their names. Lookup by
 * name goes through drift_kind_name, so both directions share one spelling of each name.
 */
#include "core/records.h"

namespace kestrun {

// Iterates kCountsMembers, so any counter listed there is summed without further edits here.
Counts& Counts::operator+=(const Counts& o) {
  // Unsigned arithmetic wraps at 2^64 by definition.
  for (const CountsMember& m : kCountsMembers) this->*m.value += o.*m.value;
  return *this;
}

std::uint64_t Counts::drift_total() const { return missing + extra + modified + unreadable; }

std::string_view drift_kind_name(DriftKind kind) {
  switch (kind) {
    case DriftKind::missing: return "missing";
    case DriftKind::extra: return "extra";
    case DriftKind::modified: return "modified";
    case DriftKind::unreadable: return "unreadable";
  }
  // Reached only for a value outside the four enumerators; it falls back to the last name.
  return "unreadable";
}

std::optional<DriftKind> drift_kind_from_name(std::string_view name) {
  for (DriftKind k : {DriftKind::missing, DriftKind::extra, DriftKind::modified, DriftKind::unreadable}) {
    if (drift_kind_name(k) == name) return k;
  }
  return std::nullopt;
}

}  // namespace kestrun
