#include "platform/process/shared_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/fs/env.h"
#include "platform/fs/system_paths.h"
#include "temp_dir.h"

namespace plenovar::platform {
namespace {

namespace fs = std::filesystem;

TEST(Win32SharedLibrary, FindsAnEntryOrSaysWhyNot) {
  wchar_t kernel[MAX_PATH];
  DWORD length = GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), kernel, MAX_PATH);
  std::filesystem::path library(std::wstring(kernel, length));

  auto found = load_library_entry(library, "GetCurrentProcessId");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(reinterpret_cast<DWORD (*)()>(*found)(), GetCurrentProcessId());

  auto no_entry = load_library_entry(library, "plenovar_no_such_entry");
  ASSERT_FALSE(no_entry);
  EXPECT_NE(no_entry.error().find("has no plenovar_no_such_entry"), std::string::npos);

  auto no_file = load_library_entry(library.parent_path() / L"存在しない.dll", "entry");
  ASSERT_FALSE(no_file);
  EXPECT_NE(no_file.error().find("存在しない.dll"), std::string::npos) << no_file.error();

  EXPECT_FALSE(load_library_entry("kernel32.dll", "GetCurrentProcessId")) << "a bare name is searched for";
}

// search_probe.dll needs search_probe_dep.dll (both built beside the tests,
// in "search_probe"). Each test loads its own copy from a folder of its own.
struct ProbeFolders {
  ProbeFolders() {
    const fs::path built = executable_path().value().parent_path() / "search_probe";
    fs::copy_file(built / "search_probe.dll", library_dir.path() / "search_probe.dll");
    fs::copy_file(built / "search_probe_dep.dll", other_dir.path() / "search_probe_dep.dll");
  }
  // The loader keeps what it loaded; a later test must find neither loaded
  // (a loaded dependency is found by its name alone), nor may the files
  // stay in use.
  ~ProbeFolders() {
    for (const wchar_t* name : {L"search_probe.dll", L"search_probe_dep.dll"})
      while (HMODULE module = GetModuleHandleW(name)) FreeLibrary(module);
  }
  testing::TempDir library_dir, other_dir;
};

using ProbeValue = int (*)();

TEST(Win32SharedLibrary, ADependencyIsFoundBesideTheLibrary) {
  ProbeFolders folders;
  fs::copy_file(folders.other_dir.path() / "search_probe_dep.dll", folders.library_dir.path() / "search_probe_dep.dll");
  auto found = load_library_entry(folders.library_dir.path() / "search_probe.dll", "search_probe_value");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(reinterpret_cast<ProbeValue>(*found)(), 43);
}

// The current folder and PATH are another program's to fill: a library
// planted there must not be loaded.
TEST(Win32SharedLibrary, ADependencyInTheCurrentFolderOrOnThePathIsNotLoaded) {
  ProbeFolders folders;
  wchar_t previous[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(folders.other_dir.path().c_str()));
  std::string path = path_to_utf8(folders.other_dir.path()) + ";" + raw_env_var("PATH").value_or("");
  testing::ScopedEnv on_path("PATH", path.c_str());
  auto found = load_library_entry(folders.library_dir.path() / "search_probe.dll", "search_probe_value");
  SetCurrentDirectoryW(std::wstring(previous, length).c_str());
  EXPECT_FALSE(found) << "loaded search_probe_dep.dll from the current folder";
}

}  // namespace
}  // namespace plenovar::platform
