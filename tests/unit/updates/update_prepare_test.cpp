/*
 * Checks prepare_update_via_launcher against a DesktopHarness with a scripted launcher. Nothing is
 * spawned until the install holds both runtime files. Once they are there, the launcher's
 * "update-prepare" word runs with no window and with piped output. An exit code of zero is
 * success; any other code fails with the child's trimmed output as the message. Each test calls
 * make_runtime_ready and answer_with before the call under test.
 */
#include "updates/update_prepare.h"

#include <gtest/gtest.h>

#include "desktop_harness.h"
#include "runtime_fixture.h"

namespace plenovar::updates {
namespace {

using testing::DesktopHarness;

// Writes a lock file and a runtime/.pack marker that carry the same value given to lock_file_for.
// Without these two files, prepare_update_via_launcher spawns nothing, as
// SkippedWhileTheRuntimeIsNotReady shows.
void make_runtime_ready(DesktopHarness& harness) {
  harness.install.write("kit/runtime.lock.json", testing::lock_file_for("archive bytes", "00112233445566ff"));
  harness.install.write("runtime/.pack", "00112233445566ff\n");
}

// The launcher's next "update-prepare" ends with this code and output.
void answer_with(DesktopHarness& harness, int code, std::string output) {
  // The output is stored under the child's mutex before exit is signalled, so it is already in
  // place when the code under test collects it.
  harness.launcher->on_spawn([code, output](const platform::ProcessSpec&, testing::ChildControl& child) {
    {
      std::lock_guard lock(child.mutex);
      child.stdout_text = output;
    }
    child.exit(code);
  });
}

TEST(PrepareUpdate, SkippedWhileTheRuntimeIsNotReady) {
  DesktopHarness harness;
  // A runtime that is not ready counts as success, and the launcher records no spec.
  EXPECT_TRUE(prepare_update_via_launcher(harness.services));
  EXPECT_TRUE(harness.launcher->specs().empty());
}

TEST(PrepareUpdate, RunsTheStepHiddenWithItsOutputCollected) {
  DesktopHarness harness;
  make_runtime_ready(harness);
  answer_with(harness, 0, "ignored");
  // With exit code 0 the output "ignored" has no effect; only the success and the spec are
  // checked.
  ASSERT_TRUE(prepare_update_via_launcher(harness.services));
  ASSERT_EQ(harness.launcher->words(), std::vector<std::string>{"update-prepare"});
  auto spec = harness.launcher->specs().front();
  EXPECT_EQ(spec.creation_flags, platform::CREATE_NO_WINDOW);
  EXPECT_EQ(spec.stdin_mode, platform::Stdio::Null);
  EXPECT_EQ(spec.stdout_mode, platform::Stdio::Piped);
  // A kit printing without end fills neither the memory nor the message.
  EXPECT_EQ(spec.kept_output_bytes, 64u * 1024);
}

TEST(PrepareUpdate, AnyOtherExitCodeAnswersTheTrimmedOutput) {
  struct Case {
    int code;
    std::string output;
    std::string message;
  };
  // Both ends are trimmed of ASCII spaces, CR, LF and the ideographic space U+3000, while inner
  // spaces are kept. The invalid byte 0xFF becomes U+FFFD (EF BF BD). Empty output gives an empty
  // message.
  const Case cases[] = {
      {1, "  AI処理が実行中です \r\n", "AI処理が実行中です"},
      {1, "", ""},
      {3, "\u3000終了してください\u3000\n", "終了してください"},
      {1, "bad \xFF byte\n", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    DesktopHarness harness;
    make_runtime_ready(harness);
    answer_with(harness, c.code, c.output);
    auto prepared = prepare_update_via_launcher(harness.services);
    ASSERT_FALSE(prepared) << c.output;
    EXPECT_EQ(prepared.error(), c.message);
  }
}

TEST(PrepareUpdate, StartFailuresAndMissingFolders) {
  DesktopHarness harness;
  make_runtime_ready(harness);
  // A spawn that fails to start maps to kAssistUnknown, not to any child output.
  harness.launcher->fail_word("update-prepare");
  EXPECT_EQ(prepare_update_via_launcher(harness.services).error(), kAssistUnknown);

  // An install_dir failure passes its own message through unchanged.
  harness.services.install_dir = []() -> Result<std::filesystem::path> { return fail("配布フォルダーを確認できません"); };
  EXPECT_EQ(prepare_update_via_launcher(harness.services).error(), "配布フォルダーを確認できません");
}

}  // namespace
}  // namespace plenovar::updates
