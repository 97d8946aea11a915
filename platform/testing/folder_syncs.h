// Test helper: records every fsync of a folder in the test program, with the
// names the folder holds at that moment, so a test can tell which names a
// sync made durable. A test program that uses it gets an fsync of its own,
// which records and then calls the C library's; the code under test is
// unchanged.
#pragma once

#include <string>
#include <vector>

namespace kestrun::test_support {

struct FolderSync {
  std::string folder;              // the folder's path, every link resolved
  std::vector<std::string> names;  // its entries when it was synced, sorted
};

// The folder syncs since the last call (or since the start), oldest first;
// they are forgotten.
std::vector<FolderSync> take_folder_syncs();

}  // namespace kestrun::test_support
