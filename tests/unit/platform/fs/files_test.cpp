/*
 * Tests the File wrapper and the free functions of files.h, together with read_outside_file,
 * against real files in a temporary folder. They cover create modes, full writes, exact-length
 * reads at offsets, renames over existing files, and entry info for files, folders and links. They
 * also cover folders deeper than a plain Windows path allows.
 */
#include "platform/fs/files.h"
#include "platform/fs/folder_listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <system_error>

#include "platform/fs/outside_files.h"
#include "temp_dir.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A failed read becomes "<unreadable>", so an assertion shows it as wrong text instead of value()
// throwing.
std::string contents(const fs::path& path) { return read_file(path).value_or("<unreadable>"); }

TEST(Files, CreateModesTruncateAppendOrRefuseAnExistingFile) {
  TempDir dir;
  struct Case {
    CreateMode mode;
    bool created;
    std::string after;
  };
  // Each mode meets a file that already holds "old". truncate leaves "new", append leaves
  // "oldnew", and exclusive refuses and leaves "old".
  const Case cases[] = {
      {CreateMode::truncate, true, "new"},
      {CreateMode::append, true, "oldnew"},
      {CreateMode::exclusive, false, "old"},
  };
  for (const auto& c : cases) {
    // The file is rewritten on each pass, so every mode starts from the same "old".
    auto path = dir.write("existing", "old");
    {
      // The inner scope closes the file before its contents are read back.
      auto file = File::create(path, {.mode = c.mode});
      ASSERT_EQ(file.has_value(), c.created) << static_cast<int>(c.mode);
      if (file) {
        ASSERT_TRUE(file->write_all(std::string_view("new")));
      }
    }
    EXPECT_EQ(contents(path), c.after) << static_cast<int>(c.mode);
  }
  // exclusive succeeds when nothing is at the path.
  auto fresh = File::create(dir.path() / "fresh", {.mode = CreateMode::exclusive, .executable = true});
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_TRUE(fresh->write_all(std::string_view("x")));
  ASSERT_TRUE(fresh->close());
  EXPECT_EQ(contents(dir.path() / "fresh"), "x");
}

TEST(Files, WriteAllThenReadAtAnyOffsetAndABoundedPrefix) {
  TempDir dir;
  // Larger than one read or write of the system, with a pattern that shows
  // a piece read from the wrong offset.
  std::string bytes;
  // Writes "0,1,2,..." until at least 300 KiB, so each offset holds a distinct run of digits.
  for (int i = 0; bytes.size() < 300 * 1024; ++i) bytes += std::to_string(i) + ",";
  auto path = dir.path() / "data";
  {
    auto file = File::create(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(bytes));
    ASSERT_TRUE(file->sync());
  }
  auto file = File::open_read(path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->size().value(), bytes.size());
  EXPECT_TRUE(file->is_regular());
  // Reads at the start, at a middle offset and over the last ten bytes.
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{70000}, std::uint64_t{bytes.size() - 10}}) {
    std::string piece(10, '\0');
    ASSERT_TRUE(file->read_at(offset, piece)) << offset;
    EXPECT_EQ(piece, bytes.substr(offset, 10)) << offset;
  }
  std::string past(11, '\0');
  // Asks for eleven bytes where only ten remain: read_at fails instead of returning a short read.
  EXPECT_FALSE(file->read_at(bytes.size() - 10, past));
  EXPECT_EQ(read_file(path).value(), bytes);
  EXPECT_EQ(File::open_read(path)->read_rest(5).value(), bytes.substr(0, 5));
  // When the bound is larger than the file, read_rest stops at the end of the file.
  EXPECT_EQ(File::open_read(path)->read_rest(bytes.size() + 1).value(), bytes);
  EXPECT_FALSE(read_file(dir.path() / "missing"));
}

TEST(Files, ReplaceRenamesOverAnExistingFile) {
  TempDir dir;
  auto from = dir.write("new", "fresh bytes");
  auto to = dir.write("current", "old bytes");
  ASSERT_TRUE(replace_file(from, to));
  EXPECT_EQ(contents(to), "fresh bytes");
  // The source name is gone after the rename.
  EXPECT_FALSE(entry_info(from));
  EXPECT_FALSE(replace_file(dir.path() / "missing", to));
  // A failed replace leaves the target as it was.
  EXPECT_EQ(contents(to), "fresh bytes");
}

TEST(Files, EntryInfoTellsKindSizeAndModificationTime) {
  TempDir dir;
  auto file = dir.write("file", "12345");
  // Whole seconds: every file system keeps them.
  std::chrono::sys_seconds when = std::chrono::sys_days(std::chrono::year(2021) / 3 / 4) + std::chrono::hours(5);
  // Sets the time through the file clock, so entry_info must convert it back to system seconds.
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
  auto info = entry_info(file);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->kind, EntryKind::regular);
  EXPECT_EQ(info->size, 5u);
  EXPECT_EQ(info->modified, when);

  auto folder = entry_info(dir.mkdir("folder"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, EntryKind::folder);
  EXPECT_FALSE(entry_info(dir.path() / "missing"));
  // A folder is neither read as a file nor removed as one.
  EXPECT_FALSE(read_outside_file(dir.path() / "folder", 100));
  EXPECT_FALSE(remove_file(dir.path() / "folder"));
  EXPECT_TRUE(entry_info(dir.path() / "folder"));
  EXPECT_EQ(read_outside_file(file, 5).value(), "12345");
  EXPECT_TRUE(remove_file(file));
  EXPECT_FALSE(entry_info(file));
}

TEST(Files, ALinkIsSeenAsALinkAndNotReadThrough) {
  TempDir dir;
  auto target = dir.write("target", "secret");
  std::error_code error;
  // Uses the error overload, so a platform without links skips the test instead of throwing.
  fs::create_symlink(target, dir.path() / "link", error);
  // libstdc++ makes no links on Windows (and Wine 8's own links are not
  // seen by its GetFileAttributesExW).
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  auto info = entry_info(dir.path() / "link");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->kind, EntryKind::link);
  // read_outside_file refuses the link instead of reading "secret" through it.
  EXPECT_FALSE(read_outside_file(dir.path() / "link", 100));
  // With the second argument true, open_read must either fail or give a file that is not regular.
  EXPECT_FALSE(File::open_read(dir.path() / "link", true) && File::open_read(dir.path() / "link", true)->is_regular());
  // sync_entry succeeds on the real file behind the link.
  EXPECT_TRUE(sync_entry(target));
}

// The runtime's folders go deeper than the 260 characters of a plain
// Windows path; every call on them must still work.
TEST(Files, FoldersPastTheWindowsPathLimitAreMadeListedAndRemoved) {
  TempDir dir;
  const fs::path top = dir.path() / "top";
  fs::path deep = top;
  // Three levels of 100 characters under top, which comes to over 300 characters with the
  // temporary folder's path.
  for (char letter : {'a', 'b', 'c'}) deep /= std::string(100, letter);
  ASSERT_GT(deep.native().size(), 300u);
  ASSERT_TRUE(create_folders(deep));
  ASSERT_TRUE(create_folders(deep)) << "a folder already there";
  ASSERT_TRUE(write_file(deep / "file.txt", "deep"));
  ASSERT_TRUE(write_file(deep / "other.txt", "deep too"));
  // replace_file also works when nothing is at the destination.
  ASSERT_TRUE(replace_file(deep / "other.txt", deep / "renamed.txt"));
  EXPECT_EQ(contents(deep / "file.txt"), "deep");
  EXPECT_EQ(entry_info(deep / "renamed.txt").value().size, 8u);
  EXPECT_FALSE(create_folders(deep / "file.txt")) << "a file is in the way";
  std::set<std::string> listed;
  ASSERT_TRUE(visit_folder(deep, [&listed](const ListedEntry& entry) { listed.emplace(entry.name()); }));
  EXPECT_EQ(listed, (std::set<std::string>{"file.txt", "renamed.txt"}));

  // remove_tree must delete everything under top, including the deep files.
  auto removed = remove_tree(top);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(entry_info(top));
  // Removing a tree that is not there counts as success.
  EXPECT_TRUE(remove_tree(top)) << "nothing there";
  auto file = dir.write("lone.txt", "x");
  // remove_tree also takes a single file.
  EXPECT_TRUE(remove_tree(file));
  EXPECT_FALSE(entry_info(file));
}

}  // namespace
}  // namespace plenovar::platform
