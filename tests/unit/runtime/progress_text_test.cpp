#include "runtime/progress_text.h"

#include <gtest/gtest.h>

namespace plenovar::runtime {
namespace {

TEST(ProgressText, PercentAndMebibytesRoundedDown) {
  EXPECT_EQ(progress_text(1'048'575, 150'000'000), "実行環境をダウンロードしています… 0% （0 / 143 MB）");
  EXPECT_EQ(progress_text(150'000'000, 150'000'000), "実行環境をダウンロードしています… 100% （143 / 143 MB）");
  EXPECT_EQ(progress_text(1'048'576, 2'097'152), "実行環境をダウンロードしています… 50% （1 / 2 MB）");
  EXPECT_EQ(progress_text(0, 0), "実行環境をダウンロードしています… 0% （0 / 0 MB）");
}

TEST(ProgressText, ProductSaturatesInsteadOfWrapping) {
  constexpr std::uint64_t kMax = 18'446'744'073'709'551'615ULL;
  // written × 100 would wrap to a small number; saturated it stays near 100%.
  EXPECT_EQ(progress_text(kMax, kMax), "実行環境をダウンロードしています… 1% （17592186044415 / 17592186044415 MB）");
  EXPECT_EQ(progress_text(kMax / 2, kMax / 100), "実行環境をダウンロードしています… 100% （8796093022207 / 175921860444 MB）");
}

}  // namespace
}  // namespace plenovar::runtime
