#include "platform/process/windows_command_line.h"

#include <gtest/gtest.h>

namespace plenovar::platform {
namespace {

// The Microsoft C runtime's rules, case by case; the Windows tests check the
// same texts against CommandLineToArgvW and a real child.
TEST(WindowsCommandLine, QuotesAndEscapesOnlyWhatTheRuntimeWouldSplit) {
  struct Case {
    std::string arg;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"", "\"\""},
      {"with space", "\"with space\""},
      {"tab\tx", "\"tab\tx\""},
      {"q\"q", "\"q\\\"q\""},
      {"trail\\", "trail\\"},
      {"trail space\\", "\"trail space\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"田中 様", "\"田中 様\""},
  };
  for (const auto& c : cases) {
    auto line = windows_command_line("C:\\p.exe", {c.arg});
    ASSERT_TRUE(line) << c.arg;
    EXPECT_EQ(*line, "\"C:\\p.exe\" " + c.written) << c.arg;
  }
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCanCarry) {
  EXPECT_FALSE(windows_command_line("C:\\a\"b.exe", {}));
  EXPECT_FALSE(windows_command_line("C:\\p.exe", {std::string("a\0b", 3)}));
  EXPECT_EQ(windows_command_line("C:\\Program Files\\p.exe", {}).value(), "\"C:\\Program Files\\p.exe\"");
}

}  // namespace
}  // namespace plenovar::platform
