#include "runtime/content_range.h"

#include <gtest/gtest.h>

namespace plenovar::runtime {
namespace {

TEST(ContentRange, FirstBytePositionOrNothing) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<std::uint64_t> start;
  };
  const Case cases[] = {
      {"bytes 1000-4999/5000", 1000},
      {"bytes +1000-4999/5000", 1000},
      {"bytes 1000", 1000},
      {"bytes 0-0/1", 0},
      {"bytes 18446744073709551615-/*", 18446744073709551615ULL},
      {"bytes 999-4999/5000", 999},
      {std::nullopt, std::nullopt},
      {"bytes */5000", std::nullopt},
      {"Bytes 1000-4999/5000", std::nullopt},
      {"bytes  1000-4999/5000", std::nullopt},
      {"bytes -4999/5000", std::nullopt},
      {"bytes +-4999/5000", std::nullopt},
      {"bytes ++1000-4999", std::nullopt},
      {"bytes 1000 -4999/5000", std::nullopt},
      {"bytes 10a0-4999/5000", std::nullopt},
      {"bytes 18446744073709551616-", std::nullopt},
      {"bytes ", std::nullopt},
      {"bytes", std::nullopt},
      {"", std::nullopt},
      {"items 1000-4999/5000", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_content_range(c.value), c.start) << (c.value ? std::string(*c.value) : "(absent)");
}

TEST(ContentRange, HeaderWithBytesOutsideVisibleAsciiIsAbsent) {
  std::string visible = "bytes\t1000-4999/5000 ~";
  std::string with_control = "bytes 1000-\x01";
  std::string with_high = "bytes 1000-\xC3\xA9";
  EXPECT_EQ(header_text(&visible), std::optional<std::string_view>(visible));
  EXPECT_EQ(header_text(&with_control), std::nullopt);
  EXPECT_EQ(header_text(&with_high), std::nullopt);
  EXPECT_EQ(header_text(nullptr), std::nullopt);
}

}  // namespace
}  // namespace plenovar::runtime
