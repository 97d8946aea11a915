// Readers of the records' JSON forms. nlohmann/json tokenises the text and
// checks its syntax (iteratively, so no nesting depth can exhaust the stack);
// its SAX events drive a small state machine that applies the record rules:
// object or array form, exact member names, duplicates, missing members,
// lengths, and the exact kind of every value. No document tree is built.
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/records_json.h"
#include "core/text/utf8.h"

namespace kestrun {
namespace {

using Json = nlohmann::json;

// What the value at the current position must be.
enum class Want : std::uint8_t {
  skip,  // a member of another name, or an element past a record's last member
  u64,
  opt_u64,
  boolean,
  text,
  drift_kind,
  unit,  // the null inside the one-member object form of a DriftKind
  counts,
  drift,
  dir_record,
  run_summary,
  job,
  drift_list,
  job_list,
};

// A value position: what it must hold and where to store it. The target's
// type follows from `want` (std::uint64_t, std::optional<std::uint64_t>,
// bool, std::string, DriftKind, the record, or a std::vector of records).
struct Slot {
  Want want;
  void* target;
};

constexpr Slot kSkip{Want::skip, nullptr};

struct RecordShape {
  std::string_view type_text;             // expected text of a type error
  std::string_view length_text;           // expected text of a length error
  std::array<std::string_view, 8> names;  // members in declared order
  std::size_t size;
  std::size_t min_array_length;  // only trailing members with a default may be left out
  std::uint32_t required;        // bit i: member i must occur in the object form
  Slot (*member)(void* record, std::size_t index);

  int index_of(std::string_view key) const {
    for (std::size_t i = 0; i < size; ++i) {
      if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
  }
};

Slot counts_member(void* p, std::size_t i) { return {Want::u64, &(static_cast<Counts*>(p)->*kCountsMembers[i].value)}; }

Slot drift_member(void* p, std::size_t i) {
  auto& d = *static_cast<Drift*>(p);
  switch (i) {
    case 0: return {Want::text, &d.path};
    case 1: return {Want::drift_kind, &d.kind};
    case 2: return {Want::text, &d.detail};
    case 3: return {Want::opt_u64, &d.size_source};
    default: return {Want::opt_u64, &d.size_backup};
  }
}

Slot dir_record_member(void* p, std::size_t i) {
  auto& r = *static_cast<DirRecord*>(p);
  switch (i) {
    case 0: return {Want::text, &r.dir};
    case 1: return {Want::counts, &r.counts};
    default: return {Want::drift_list, &r.drifts};
  }
}

Slot run_summary_member(void* p, std::size_t i) {
  auto& s = *static_cast<RunSummary*>(p);
  switch (i) {
    case 0: return {Want::text, &s.run_id};
    case 1: return {Want::text, &s.source};
    case 2: return {Want::text, &s.backup};
    case 3: return {Want::boolean, &s.deep};
    case 4: return {Want::u64, &s.started_unix};
    case 5: return {Want::opt_u64, &s.finished_unix};
    case 6: return {Want::boolean, &s.resumed};
    default: return {Want::counts, &s.counts};
  }
}

Slot job_member(void* p, std::size_t i) {
  auto& j = *static_cast<Job*>(p);
  switch (i) {
    case 0: return {Want::text, &j.name};
    case 1: return {Want::text, &j.source};
    case 2: return {Want::text, &j.backup};
    default: return {Want::boolean, &j.deep};
  }
}

constexpr std::array<std::string_view, 8> counts_names() {
  std::array<std::string_view, 8> names{};
  for (std::size_t i = 0; i < kCountsMembers.size(); ++i) names[i] = kCountsMembers[i].name;
  return names;
}

const RecordShape kCountsShape{"struct Counts",       "struct Counts with 8 elements", counts_names(),
                               kCountsMembers.size(), kCountsMembers.size(),           0xFF,
                               counts_member};
const RecordShape kDriftShape{"struct Drift",
                              "struct Drift with 5 elements",
                              {"path", "kind", "detail", "size_source", "size_backup"},
                              5,
                              5,
                              0b00111,
                              drift_member};
const RecordShape kDirRecordShape{
    "struct DirRecord", "struct DirRecord with 3 elements", {"dir", "counts", "drifts"}, 3, 3, 0b111,
    dir_record_member};
const RecordShape kRunSummaryShape{
    "struct RunSummary",
    "struct RunSummary with 8 elements",
    {"run_id", "source", "backup", "deep", "started_unix", "finished_unix", "resumed", "counts"},
    8,
    8,
    0b11011111,
    run_summary_member};
const RecordShape kJobShape{
    "struct Job", "struct Job with 4 elements", {"name", "source", "backup", "deep"}, 4, 3, 0b0111, job_member};

const RecordShape* record_shape(Want want) {
  switch (want) {
    case Want::counts: return &kCountsShape;
    case Want::drift: return &kDriftShape;
    case Want::dir_record: return &kDirRecordShape;
    case Want::run_summary: return &kRunSummaryShape;
    case Want::job: return &kJobShape;
    default: return nullptr;
  }
}

std::string_view expected_text(Want want) {
  if (const RecordShape* shape = record_shape(want)) return shape->type_text;
  switch (want) {
    case Want::u64:
    case Want::opt_u64: return "u64";
    case Want::boolean: return "a boolean";
    case Want::text: return "a string";
    case Want::drift_kind: return "enum DriftKind";
    case Want::unit: return "null";
    default: return "a sequence";
  }
}

enum class FrameKind : std::uint8_t { record_object, record_array, list, kind_object, skip };

struct Frame {
  FrameKind kind;
  Want want;               // the record or list being read
  void* target;            // where it goes
  int member = -1;         // object forms: member of the current key, -1 for one to skip
  std::uint32_t seen = 0;  // record_object: members met so far
  std::size_t count = 0;   // record_array: elements; kind_object: keys; skip: open containers
};

class RecordSax final : public nlohmann::json_sax<Json> {
 public:
  explicit RecordSax(Slot root) : root_(root) {}

  std::string take_error() { return std::move(error_); }

  bool null() override {
    const Slot s = next_slot();
    switch (s.want) {
      case Want::skip:
      case Want::unit: return true;
      case Want::opt_u64: *static_cast<std::optional<std::uint64_t>*>(s.target) = std::nullopt; return true;
      default: return type_error("null", s.want);
    }
  }

  bool boolean(bool b) override {
    const Slot s = next_slot();
    switch (s.want) {
      case Want::skip: return true;
      case Want::boolean: *static_cast<bool*>(s.target) = b; return true;
      default: return type_error(fmt::format("boolean `{}`", b), s.want);
    }
  }

  // The lexer gives a signed integer only for text with a minus sign.
  bool number_integer(number_integer_t n) override {
    const Slot s = next_slot();
    if (s.want == Want::skip) return true;
    return type_error(fmt::format("integer `{}`", n), s.want);
  }

  bool number_unsigned(number_unsigned_t n) override {
    const Slot s = next_slot();
    switch (s.want) {
      case Want::skip: return true;
      case Want::u64: *static_cast<std::uint64_t*>(s.target) = n; return true;
      case Want::opt_u64: *static_cast<std::optional<std::uint64_t>*>(s.target) = n; return true;
      default: return type_error(fmt::format("integer `{}`", n), s.want);
    }
  }

  // Fractions, exponents and integers beyond 64 bits all arrive here.
  bool number_float(number_float_t, const string_t& text) override {
    const Slot s = next_slot();
    if (s.want == Want::skip) return true;
    return type_error(fmt::format("floating point `{}`", text), s.want);
  }

  bool string(string_t& value) override {
    const Slot s = next_slot();
    switch (s.want) {
      case Want::skip: return true;
      case Want::text: *static_cast<std::string*>(s.target) = std::move(value); return true;
      case Want::drift_kind: return set_drift_kind(value, s.target);
      default: {
        std::string found = "string ";
        write_json_string(found, value);
        return type_error(found, s.want);
      }
    }
  }

  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    const Slot s = next_slot();
    if (s.want == Want::skip) return enter_skipped();
    if (record_shape(s.want) != nullptr) return push({FrameKind::record_object, s.want, s.target});
    if (s.want == Want::drift_kind) return push({FrameKind::kind_object, s.want, s.target});
    return type_error("map", s.want);
  }

  bool start_array(std::size_t) override {
    const Slot s = next_slot();
    if (s.want == Want::skip) return enter_skipped();
    if (record_shape(s.want) != nullptr) return push({FrameKind::record_array, s.want, s.target});
    if (s.want == Want::drift_list || s.want == Want::job_list) return push({FrameKind::list, s.want, s.target});
    return type_error("sequence", s.want);
  }

  bool key(string_t& k) override {
    Frame& f = top();
    if (f.kind == FrameKind::record_object) {
      f.member = record_shape(f.want)->index_of(k);
      if (f.member < 0) return true;
      const std::uint32_t bit = 1u << f.member;
      if (f.seen & bit) return fail(fmt::format("duplicate field `{}`", k));
      f.seen |= bit;
      return true;
    }
    if (f.kind == FrameKind::kind_object) {
      // One member whose key names the kind; any further keys only count.
      f.member = -1;
      if (f.count++ > 0) return true;
      if (!set_drift_kind(k, f.target)) return false;
      f.member = 0;
    }
    return true;
  }

  bool end_object() override {
    Frame& f = top();
    if (f.kind == FrameKind::record_object) {
      const RecordShape& shape = *record_shape(f.want);
      for (std::size_t i = 0; i < shape.size; ++i) {
        if ((shape.required >> i & 1u) && !(f.seen >> i & 1u)) {
          return fail(fmt::format("missing field `{}`", shape.names[i]));
        }
      }
    } else if (f.kind == FrameKind::kind_object && f.count != 1) {
      return fail(fmt::format("invalid length {}, expected map with a single key", f.count));
    }
    return leave();
  }

  bool end_array() override {
    Frame& f = top();
    if (f.kind == FrameKind::record_array) {
      const RecordShape& shape = *record_shape(f.want);
      if (f.count < shape.min_array_length || f.count > shape.size) {
        return fail(fmt::format("invalid length {}, expected {}", f.count, shape.length_text));
      }
    }
    return leave();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest
    // says where and what. It may quote raw input bytes, so keep it UTF-8.
    std::string_view what = ex.what();
    if (auto tag_end = what.find("] "); !what.empty() && what.front() == '[' && tag_end != what.npos) {
      what.remove_prefix(tag_end + 2);
    }
    return fail(text::to_utf8_lossy(what));
  }

 private:
  // Frames nest at most: list, record, nested record or list, DriftKind
  // object, skipped value (which counts its own depth).
  static constexpr std::size_t kMaxFrames = 6;

  Frame& top() { return frames_[depth_ - 1]; }

  // The slot of the value that starts now, advancing arrays and lists.
  Slot next_slot() {
    if (depth_ == 0) return root_;
    Frame& f = top();
    switch (f.kind) {
      case FrameKind::skip: return kSkip;
      case FrameKind::record_object:
        return f.member < 0 ? kSkip : record_shape(f.want)->member(f.target, static_cast<std::size_t>(f.member));
      case FrameKind::record_array: {
        const RecordShape& shape = *record_shape(f.want);
        const std::size_t index = f.count++;
        return index < shape.size ? shape.member(f.target, index) : kSkip;
      }
      case FrameKind::list:
        if (f.want == Want::drift_list) {
          return {Want::drift, &static_cast<std::vector<Drift>*>(f.target)->emplace_back()};
        }
        return {Want::job, &static_cast<std::vector<Job>*>(f.target)->emplace_back()};
      case FrameKind::kind_object: return f.member < 0 ? kSkip : Slot{Want::unit, nullptr};
    }
    return kSkip;
  }

  bool set_drift_kind(std::string_view name, void* target) {
    if (auto kind = drift_kind_from_name(name)) {
      *static_cast<DriftKind*>(target) = *kind;
      return true;
    }
    return fail(
        fmt::format("unknown variant `{}`, expected one of `missing`, `extra`, `modified`, `unreadable`", name));
  }

  bool push(const Frame& frame) {
    if (depth_ == kMaxFrames) return fail("nesting too deep");
    frames_[depth_++] = frame;
    return true;
  }

  bool enter_skipped() {
    if (depth_ > 0 && top().kind == FrameKind::skip) {
      ++top().count;
      return true;
    }
    return push({FrameKind::skip, Want::skip, nullptr, -1, 0, 1});
  }

  bool leave() {
    Frame& f = top();
    if (f.kind != FrameKind::skip || --f.count == 0) --depth_;
    return true;
  }

  bool type_error(std::string_view found, Want want) {
    return fail(fmt::format("invalid type: {}, expected {}", found, expected_text(want)));
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  Slot root_;
  std::array<Frame, kMaxFrames> frames_{};
  std::size_t depth_ = 0;
  std::string error_;
};

template <typename T>
Expected<T> read_document(std::string_view text, Want want) {
  // The JSON library would skip a leading byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return ErrorChain("parse error at line 1, column 1: byte-order mark");
  T value{};
  RecordSax sax(Slot{want, &value});
  bool ok = false;
  try {
    // strict: only white space may follow the value.
    ok = Json::sax_parse(text.data(), text.data() + text.size(), &sax, Json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return ErrorChain(text::to_utf8_lossy(e.what()));
  }
  if (!ok) return ErrorChain(sax.take_error());
  return value;
}

}  // namespace

Expected<DirRecord> read_checkpoint_line(std::string_view line) {
  return read_document<DirRecord>(line, Want::dir_record);
}

Expected<RunSummary> read_summary_json(std::string_view text) {
  return read_document<RunSummary>(text, Want::run_summary);
}

Expected<std::vector<Job>> read_job_list_json(std::string_view text) {
  return read_document<std::vector<Job>>(text, Want::job_list);
}

}  // namespace kestrun
