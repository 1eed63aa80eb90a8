#include "platform/process/shared_library.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace plenovar::platform {
namespace {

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
}

}  // namespace
}  // namespace plenovar::platform
