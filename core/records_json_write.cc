// Writers of the records' JSON forms. One member list per record serves both
// the compact and the pretty form; the emitter below decides the white space.
// Text is appended straight into the caller's buffer: the checkpoint line is
// written once per directory.
#include <charconv>
#include <cstdint>
#include <optional>

#include "core/records_json.h"

namespace kestrun {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends JSON tokens to a borrowed string and tracks only the nesting depth and whether the
// innermost open container has had an element yet. Callers must pair each begin with its end and
// call key or element before each member or array item. With pretty set, each item goes on its own
// line indented two spaces per depth.
class JsonEmitter {
 public:
  // The string is only appended to, never cleared, and must outlive the emitter.
  JsonEmitter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Starts an array element.
  void element() { separate(); }

  // Starts a member: the key, then the value's writer follows.
  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_.append(name);  // member names are plain ASCII, nothing to escape
    // Pretty output puts one space after the colon; compact output puts none.
    out_.append(pretty_ ? "\": " : "\":");
  }

  void value(std::string_view s) { write_json_string(out_, s); }
  void value(bool b) { out_.append(b ? "true" : "false"); }
  void value(std::uint64_t n) {
    // Twenty chars hold all 20 digits of UINT64_MAX (18446744073709551615), so to_chars always
    // fits. No terminator is written, because append takes the end pointer.
    char buf[20];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, res.ptr);
  }
  void value(const std::optional<std::uint64_t>& n) {
    if (n) {
      value(*n);
    } else {
      // Only an empty optional prints null; a present value prints its digits, even UINT64_MAX.
      out_.append("null");
    }
  }

 private:
  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    // first_ is one flag, not a stack. That works because the parent's separator was already
    // written by key or element before this open, and close sets the flag false again.
    first_ = true;
  }

  void close(char bracket) {
    --depth_;
    // An empty container closes right after its opener, so it prints as "{}" or "[]" even when
    // pretty. Otherwise depth_ was lowered first, so the bracket lands at the parent's indent.
    if (!first_ && pretty_) newline();
    out_ += bracket;
    // The closed container is itself an element of its parent.
    first_ = false;
  }

  // Writes a comma before every item but the first, then in pretty mode a line break at the
  // current depth: "{" followed by key "a" gives "{\n  \"a\": ".
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
    if (pretty_) newline();
  }

  void newline() {
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }

  std::string& out_;
  bool pretty_;
  int depth_ = 0;
  bool first_ = true;
};

template <typename T>
void member(JsonEmitter& w, std::string_view name, const T& v) {
  w.key(name);
  w.value(v);
}

void emit(JsonEmitter& w, const Counts& c) {
  w.begin_object();
  // Counts are written in the order of kCountsMembers, each read through its member pointer.
  for (const CountsMember& m : kCountsMembers) member(w, m.name, c.*m.value);
  w.end_object();
}

void emit(JsonEmitter& w, const Drift& d) {
  w.begin_object();
  member(w, "path", std::string_view(d.path));
  member(w, "kind", drift_kind_name(d.kind));
  member(w, "detail", std::string_view(d.detail));
  member(w, "size_source", d.size_source);
  member(w, "size_backup", d.size_backup);
  w.end_object();
}

void emit(JsonEmitter& w, const DirRecord& r) {
  w.begin_object();
  member(w, "dir", std::string_view(r.dir));
  w.key("counts");
  // The nested object follows its key directly; key already wrote the separator.
  emit(w, r.counts);
  w.key("drifts");
  w.begin_array();
  for (const Drift& d : r.drifts) {
    w.element();
    emit(w, d);
  }
  w.end_array();
  w.end_object();
}

void emit(JsonEmitter& w, const RunSummary& s) {
  w.begin_object();
  member(w, "run_id", std::string_view(s.run_id));
  member(w, "source", std::string_view(s.source));
  member(w, "backup", std::string_view(s.backup));
  member(w, "deep", s.deep);
  member(w, "started_unix", s.started_unix);
  member(w, "finished_unix", s.finished_unix);
  member(w, "resumed", s.resumed);
  w.key("counts");
  emit(w, s.counts);
  w.end_object();
}

void emit(JsonEmitter& w, const Job& j) {
  w.begin_object();
  member(w, "name", std::string_view(j.name));
  member(w, "source", std::string_view(j.source));
  member(w, "backup", std::string_view(j.backup));
  member(w, "deep", j.deep);
  w.end_object();
}

template <typename T>
void write_compact(std::string& out, const T& v) {
  // Each call starts a fresh emitter, so nothing comes before the value. A caller that appends
  // several values to one buffer adds its own commas.
  JsonEmitter w(out, false);
  emit(w, v);
}

}  // namespace

// Copies unescaped stretches in bulk and escapes only the quote, the backslash and bytes below
// 0x20. Bytes from 0x7f up, and "/", pass through unchanged, so UTF-8 text stays as it is.
void write_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the pending stretch that needs no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The unsigned cast makes bytes 0x80 and above compare high instead of negative, so they count
    // as needing no escape.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  // Flushes the tail after the last escape, or the whole input when nothing needed escaping.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_counts_json(std::string& out, const Counts& counts) { write_compact(out, counts); }
void write_drift_json(std::string& out, const Drift& drift) { write_compact(out, drift); }
void write_dir_record_json(std::string& out, const DirRecord& record) { write_compact(out, record); }
void write_job_json(std::string& out, const Job& job) { write_compact(out, job); }
void write_run_summary_json(std::string& out, const RunSummary& summary) { write_compact(out, summary); }

std::string checkpoint_line(const DirRecord& record) {
  std::string out;
  // Capacity guess only; longer output simply grows.
  out.reserve(256 + 128 * record.drifts.size());
  write_dir_record_json(out, record);
  // The compact form holds no raw line feed, because strings escape it, so this is the line's only
  // one.
  out += '\n';
  return out;
}

std::string summary_json_pretty(const RunSummary& summary) {
  std::string out;
  // The pretty forms end at the closing bracket, with no trailing line feed.
  JsonEmitter w(out, true);
  emit(w, summary);
  return out;
}

std::string job_list_json_pretty(const std::vector<Job>& jobs) {
  std::string out;
  JsonEmitter w(out, true);
  w.begin_array();
  for (const Job& j : jobs) {
    w.element();
    emit(w, j);
  }
  w.end_array();
  return out;
}

}  // namespace kestrun
