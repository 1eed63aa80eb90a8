#include "platform/updater/updater.h"

#include <gtest/gtest.h>

#include "platform/updater/manifest.h"

namespace plenovar::platform::updater {
namespace {

TEST(Manifest, OnlyANewerVersionIsAnUpdate) {
  const std::string signed_entry = R"("url":"https://x/p","signature":"c2ln")";
  auto newer = parse_manifest(R"({"version":"0.3.27","notes":"直しました","pub_date":"2025-01-01T00:00:00Z",)" +
                                  signed_entry + "}",
                              "0.3.26", "linux", "x86_64");
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "0.3.27");
  EXPECT_EQ((*newer)->body, "直しました");
  EXPECT_EQ((*newer)->download_url, "https://x/p");
  EXPECT_EQ((*newer)->signature, "c2ln");

  struct Case {
    std::string version;
    bool update;
  } cases[] = {{"0.3.26", false}, {"0.3.25", false}, {"v0.4.0", true}, {"0.3.27-rc.1", true},
               {"0.3.26-rc.1", false}, {"1.0.0", true}};
  for (const auto& c : cases) {
    auto answer = parse_manifest(R"({"version":")" + c.version + "\"," + signed_entry + "}", "0.3.26", "linux",
                                 "x86_64");
    ASSERT_TRUE(answer) << c.version;
    EXPECT_EQ(answer->has_value(), c.update) << c.version;
  }
}

TEST(Manifest, PlatformEntriesAndBadManifests) {
  auto entry = parse_manifest(
      R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"https://x/l","signature":"cw=="}}})", "0.3.26",
      "linux", "x86_64");
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->download_url, "https://x/l");
  EXPECT_EQ((*entry)->body, "");
  for (std::string bad : {"", "[]", R"({"version":"x"})", R"({"version":"0.4.0"})",
                          R"({"version":"0.4.0","url":1,"signature":"s"})",
                          R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"})
    EXPECT_FALSE(parse_manifest(bad, "0.3.26", "linux", "x86_64")) << bad;
  EXPECT_EQ(manifest_url("https://h/latest/{{target}}/{{arch}}", "linux", "x86_64"),
            "https://h/latest/linux/x86_64");
}

}  // namespace
}  // namespace plenovar::platform::updater
