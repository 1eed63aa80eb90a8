/*
 * Checks safe_entry_path, which turns an archive entry name into a relative path. It accepts both
 * separators, drops "." and empty parts, and folds ".." into the part before it. It refuses names
 * that climb above the root, are absolute, carry a drive or any other colon, hold a NUL byte, or
 * have a device name as a part. Also checks is_folder_entry_name, which reads a trailing forward
 * or back slash as a folder.
 */
#include "platform/archive/safe_entry_path.h"

#include <gtest/gtest.h>

namespace plenovar::platform {
namespace {

// "a/.." folds to an empty path that is still accepted. "..a" and "b.." stay as they are, because
// only a whole ".." part climbs.
TEST(SafeEntryPath, AcceptedNamesLandWhereTheyPoint) {
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"python/python.exe", "python/python.exe"},
      {"python\\python.exe", "python/python.exe"},
      {"a/../b.txt", "b.txt"},
      {"a\\..\\b.txt", "b.txt"},
      {"./x/./y.txt", "x/y.txt"},
      {"x//y.txt", "x/y.txt"},
      {"browsers/", "browsers"},
      {"browsers\\", "browsers"},
      {"a/b/../../c", "c"},
      {"a/..", ""},
      {"..a/b..", "..a/b.."},
      {".pack", ".pack"},
      // Near the device names, but files.
      {"nulx.txt", "nulx.txt"},
      {"connect.py", "connect.py"},
      {"auxiliary/x", "auxiliary/x"},
      {"com10.txt", "com10.txt"},
      {"lpt.txt", "lpt.txt"},
      {"a.nul", "a.nul"},
      {".con", ".con"},
      {" nul", " nul"},
  };
  // Each accepted result must also be relative, even where the name started with "./" or folded
  // away entirely.
  for (const auto& c : cases) {
    auto path = safe_entry_path(c.name);
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(path->generic_string(), c.path) << c.name;
    EXPECT_TRUE(path->is_relative()) << c.name;
  }
}

// The strings built with an explicit length keep their embedded NUL. A plain literal would stop at
// it and leave a harmless name.
TEST(SafeEntryPath, RefusedNames) {
  const std::string refused[] = {
      "../evil.txt",
      "..\\evil.txt",
      "a/../../b.txt",
      "a\\..\\..\\b.txt",
      "./../x",
      "..",
      "/abs.txt",
      "\\abs.txt",
      "C:/x.txt",
      "C:x.txt",
      "x:y.txt",
      "c:\\x.txt",
      "\\\\server\\share\\x",
      "//server/share/x",
      "\\\\?\\C:\\x",
      "\\\\.\\device",
      std::string("evil\0.txt", 9),
      std::string("a/\0/b", 5),
      // Streams of a file: data Windows keeps beside the file's own.
      "kit/launcher.py:Zone.Identifier",
      "a.txt:hidden:$DATA",
      "a:b/c",
      // Device names, in any folder, case, extension, trailing dots or spaces.
      "nul",
      "kit/nul.txt",
      "NUL",
      "Con.tar.gz",
      "x/prn/y.txt",
      "aux ",
      "nul .txt",
      "nul...",
      "com1",
      "COM9.log",
      "lpt1",
      "Lpt5.dat",
      "com0",
      "com\xc2\xb9.txt",
      "LPT\xc2\xb3",
  };
  for (const auto& name : refused) EXPECT_FALSE(safe_entry_path(name)) << name;
}

// An empty name is not a folder, because the name needs a trailing separator.
TEST(SafeEntryPath, FolderNamesEndWithEitherSeparator) {
  EXPECT_TRUE(is_folder_entry_name("browsers/"));
  EXPECT_TRUE(is_folder_entry_name("browsers\\"));
  EXPECT_FALSE(is_folder_entry_name("browsers"));
  EXPECT_FALSE(is_folder_entry_name(""));
}

}  // namespace
}  // namespace plenovar::platform
