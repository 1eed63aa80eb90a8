// The office-local "cloud" steps against the real process layer, the real
// port probe and the stand-in launcher kit's server on 127.0.0.1:8768.
#include <gtest/gtest.h>

#include <thread>

#include "actions/desktop_actions.h"
#include "actions/office_server.h"
#include "desktop_harness.h"
#include "platform/fs/files.h"
#include "platform/process/process_posix.h"

namespace plenovar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OfficeServerKit, CloudStartsTheServerAndTheWindowKillsIt) {
  testing::DesktopHarness h(/*office_local=*/true);
  h.services.launcher = std::make_shared<platform::PosixProcessLauncher>();
  h.services.tcp_probe = std::make_shared<platform::SocketTcpProbe>();
  h.services.office_server_wait = {240, 250ms};
  // Skips when something already answers on the kit's port, since the probe after the action would
  // then pass whether or not the action started the server.
  if (probe_office_server(h.services)) GTEST_SKIP() << "127.0.0.1:8768 is taken on this machine";

  const fs::path fixtures = fs::path(PLENOVAR_TEST_SOURCE_DIR) / "tests/fixtures";
  // Replaces the install's kit folder with the fixture kit and copies the fixture python.exe to
  // runtime/python/python.exe in the install, overwriting any file already there.
  fs::remove_all(h.install.path() / "kit");
  fs::copy(fixtures / "kit", h.install.path() / "kit", fs::copy_options::recursive);
  fs::copy_file(fixtures / "runtime/python.exe", h.install.path() / "runtime/python/python.exe",
                fs::copy_options::overwrite_existing);

  EXPECT_EQ(run_desktop_action(h.app, h.services, "cloud").value(),
            "本番の月間予定を開きました。保存操作は現在のクラウドDBへ反映されます");
  EXPECT_TRUE(probe_office_server(h.services));
  // The action leaves exactly one tracked child recorded in the Processes state.
  ASSERT_EQ(h.app.state<Processes>().children.lock()->size(), 1u);

  kill_tracked_children(h.app.state<Processes>());
  // Polls up to 1200 times at 25 ms, about 30 seconds, for the server to stop answering after the
  // tracked children are killed.
  bool gone = false;
  for (int i = 0; i < 1200 && !gone; ++i) {
    std::this_thread::sleep_for(25ms);
    gone = !probe_office_server(h.services);
  }
  EXPECT_TRUE(gone);
  // The let-go ai-helper logs its run on its own time.
  std::string runs;
  // Rereads the run log with the same 30-second bound until it mentions ai-helper; a missing or
  // unreadable file reads as empty.
  for (int i = 0; i < 1200 && runs.find("ai-helper") == std::string::npos; ++i) {
    std::this_thread::sleep_for(25ms);
    runs = platform::read_file(h.install.path() / "launcher-runs.jsonl").value_or("");
  }
  EXPECT_NE(runs.find("\"word\": \"local-server\""), std::string::npos);
  EXPECT_NE(runs.find("\"word\": \"ai-helper\""), std::string::npos);
}

}  // namespace
}  // namespace plenovar
