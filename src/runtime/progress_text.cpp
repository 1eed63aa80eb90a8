/*
 * Builds the download's progress line from the bytes written and the archive size: a percentage
 * rounded down, plus both counts in whole mebibytes.
 */
#include "runtime/progress_text.h"

#include <algorithm>
#include <limits>

namespace plenovar::runtime {

namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

std::uint64_t saturating_times_100(std::uint64_t value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return value > kMax / 100 ? kMax : value * 100;
}

}  // namespace

std::string progress_text(std::uint64_t written, std::uint64_t size) {
  // A size of 0 divides by 1; for example, written 3 and size 8 give 300 / 8 = 37.
  std::uint64_t percent = saturating_times_100(written) / std::max<std::uint64_t>(size, 1);
  return "実行環境をダウンロードしています… " + std::to_string(percent) + "% （" +
         std::to_string(written / kMebibyte) + " / " + std::to_string(size / kMebibyte) + " MB）";
}

}  // namespace plenovar::runtime
