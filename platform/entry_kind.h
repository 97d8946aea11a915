// What an object of the file system is, as lstat or stat reports it: one
// mapping from the mode, shared by the path-based calls (fs.h) and the
// listings of open folders (dir_handle.h). `file` is a regular file only.
#pragma once

#include <cstdint>

namespace kestrun::platform {

// A link is a link, a folder a folder, a regular file a file; the special
// files are kinds of their own, never opened.
enum class EntryKind : std::uint8_t { file, directory, symlink, fifo, socket, character_device, block_device };

// A fifo, socket or device: compared by what the listing says, never read.
constexpr bool is_special(EntryKind kind) { return kind >= EntryKind::fifo; }
constexpr bool is_device(EntryKind kind) {
  return kind == EntryKind::character_device || kind == EntryKind::block_device;
}

}  // namespace kestrun::platform
