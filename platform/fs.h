// The file-system facilities Kestrun needs, behind one narrow interface.
// Paths are byte strings handed to the OS unchanged; nothing here converts
// names to text. Every failure is an OsError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/entry_kind.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace kestrun::platform {

// Names only, in the order the system yields them (no per-entry stat).
OsResult<std::vector<std::string>> list_names(const std::string& path);

struct FileStatus {
  EntryKind kind = EntryKind::file;
  std::uint64_t size = 0;
  // 100-ns units since 1601-01-01 UTC (Unix nanoseconds / 100 +
  // kUnixEpochAsFiletime, clock.h).
  std::uint64_t mtime = 0;
};
// stat (follow_links) or lstat of a path: a symlink is followed only when
// asked. Only a regular file is of kind `file`.
OsResult<FileStatus> file_status(const std::string& path, bool follow_links);

// The target a symlink stores, unresolved.
OsResult<std::string> read_link(const std::string& path);

// Absolute path with every link resolved (realpath).
OsResult<std::string> canonical_path(const std::string& path);

// mkdir -p: an existing directory is no error.
OsResult<void> create_directories(const std::string& path);

// Creates one directory; false (not an error) when the name already exists.
OsResult<bool> create_directory_exclusive(const std::string& path);

OsResult<std::string> read_file(const std::string& path);

// rename(2): from replaces to in one step.
OsResult<void> rename_file(const std::string& from, const std::string& to);

// unlink(2) of a file.
OsResult<void> remove_file(const std::string& path);

// rmdir(2): removes the directory only while it is empty.
OsResult<void> remove_empty_directory(const std::string& path);

// Stages data for path (StagedFile) and publishes it over path, so readers
// see the old or the new content, never a mix, and the new content is
// durable when it returns. The file keeps its mode; when path is a symlink,
// the file it points to is replaced and the link stays.
OsResult<void> replace_file_atomically(const std::string& path, std::string_view data);

// A file's whole new content, written and flushed to disk before it takes
// the file's name. Where the file system has unnamed files (O_TMPFILE) and
// /proc/self/fd is there to link one through, the content waits in an
// unnamed file in the target's folder, so a process killed before publish()
// leaves nothing behind. Elsewhere it waits beside the target under the
// temporary name "<name>.tmp-<pid>-<n>", which a failure and the destructor
// remove but a kill leaves; nothing removes that one later, since nothing
// tells a live writer from a dead one.
class StagedFile {
 public:
  // The file gets the mode of the file now at path, or 0666 less the umask
  // when there is none. Nothing is left behind on failure.
  static OsResult<StagedFile> write(const std::string& path, std::string_view data);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  // Drops content that was not published.
  ~StagedFile();

  // Puts the content at the path in one step, then syncs the folder, so the
  // new name is durable when publish returns. A file already there is
  // replaced by a rename from a temporary name, so only a kill between that
  // link and the rename leaves a temporary behind. A failed sync is
  // returned although the name is already in place.
  OsResult<void> publish();

  // ---- For tests only. ----

  // Stages under a temporary name, as on a file system without unnamed files.
  static OsResult<StagedFile> write_named(const std::string& path, std::string_view data);

 private:
  static OsResult<StagedFile> stage(const std::string& path, std::string_view data, bool unnamed);
  StagedFile(std::string path, UniqueFd fd, std::string temporary)
      : path_(std::move(path)), fd_(std::move(fd)), temporary_(std::move(temporary)) {}
  std::string path_;
  UniqueFd fd_;            // the unnamed file, until published
  std::string temporary_;  // the name the content waits under, if any
};

// A file opened for appending (created when absent), written unbuffered.
class AppendableFile {
 public:
  static OsResult<std::unique_ptr<AppendableFile>> open(const std::string& path);
  // A new file readable and writable by its owner only (mode 0600), named
  // from path_template, whose trailing "XXXXXX" is replaced in place by the
  // unique name chosen (mkstemp).
  static OsResult<std::unique_ptr<AppendableFile>> create_private(std::string& path_template);
  ~AppendableFile();
  AppendableFile(const AppendableFile&) = delete;
  AppendableFile& operator=(const AppendableFile&) = delete;

  // Writes every byte: EINTR is retried, a write that takes no byte fails
  // with "failed to write whole buffer", any other error is returned as is.
  // A failed append is cut off again, so the file ends where it ended before.
  OsResult<void> append(std::string_view data);

  // Closes the file now and reports a failure (data the system could not
  // keep); without it the file is closed when destroyed, unchecked.
  OsResult<void> close();

 private:
  explicit AppendableFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Joins two path pieces with "/" (b appended as it is; an empty a gives b).
std::string path_join(std::string_view a, std::string_view b);

}  // namespace kestrun::platform
