// The bounded reader of outside JSON: its limits, what counts as one JSON
// value, and what a reader sees of a text that breaks off.
#include "platform/text/json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace plenovar::platform {
namespace {

using Json = nlohmann::json;

std::string nested(std::size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

JsonRefusal refusal_of(std::string_view text, JsonLimits limits = {1 << 20}) {
  auto read = read_json(text, limits);
  EXPECT_FALSE(read) << text.substr(0, 80);
  return read ? JsonRefusal::not_json : read.error().refusal;
}

TEST(BoundedJson, LimitsAreInclusive) {
  EXPECT_TRUE(read_json(nested(kMaxJsonDepth), {1 << 20}));
  EXPECT_EQ(refusal_of(nested(kMaxJsonDepth + 1)), JsonRefusal::too_deep);
  EXPECT_TRUE(read_json(R"({"a":{"b":1}})", {13, 2}));
  EXPECT_EQ(refusal_of(R"({"a":{"b":1}})", {12, 2}), JsonRefusal::too_large);
  EXPECT_EQ(refusal_of(R"({"a":{"b":[]}})", {100, 2}), JsonRefusal::too_deep);
  auto deep = read_json(nested(3, "1"), {100, 3});
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, Json::parse("[[[1]]]"));
}

// Nothing deeper than the limit is built, so a text far deeper is refused
// as quickly as it is read and leaves nothing to copy or destroy.
TEST(BoundedJson, FarDeeperTextsAreRefusedWhileRead) {
  for (std::size_t levels : {20'000u, 1'000'000u}) {
    auto text = "{\"summary\":" + nested(levels) + "}";
    auto read = read_json(text, {text.size()});
    ASSERT_FALSE(read) << levels;
    EXPECT_EQ(read.error().refusal, JsonRefusal::too_deep);
    EXPECT_EQ(read.error().reason, "it is nested deeper than 256 levels");
  }
  // Unclosed texts end as soon as they show what they are.
  EXPECT_EQ(refusal_of(std::string(100'000, '{')), JsonRefusal::not_json);
  EXPECT_EQ(refusal_of(std::string(100'000, '[')), JsonRefusal::too_deep);
}

TEST(BoundedJson, ExactlyOneValueWithWhiteSpaceAround) {
  EXPECT_EQ(read_json(" \t\r\n{\"a\":[1,\"ä\"]} \n", {100}).value(), Json::parse(R"({"a":[1,"ä"]})"));
  const std::pair<const char*, std::string> refused[] = {
      {"empty", ""},
      {"white space only", "  "},
      {"two values", "{} {}"},
      {"text after the value", "[1] done"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"NUL after the value", std::string("{}\0{}", 5)},
      {"NUL in a string", std::string("[\"a\0b\"]", 7)},
      {"bytes that are no UTF-8", "[\"\xff\xfe\"]"},
      {"bytes that are no UTF-8 outside a string", "[1]\xff"},
      {"lone surrogate", R"(["\ud800"])"},
      {"number beyond a double", "[1e999]"},
      {"single quotes", "['a']"},
  };
  for (const auto& [name, text] : refused) {
    SCOPED_TRACE(name);
    auto read = read_json(text, {100});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().refusal, JsonRefusal::not_json);
    EXPECT_LT(read.error().reason.size(), 300u) << read.error().reason;
    EXPECT_FALSE(parse_json(text, {100}));
  }
  // A reason never repeats the text itself.
  auto long_text = "[\"" + std::string(10'000, 'x') + "\xff\"]";
  EXPECT_LT(read_json(long_text, {20'000}).error().reason.size(), 300u);
}

TEST(BoundedJson, TopLevelMembersAreSeenAsTheyGoBy) {
  std::vector<std::pair<std::string, Json>> seen;
  auto note = [&](const std::string& key, const Json& value) { seen.emplace_back(key, value); };
  // Broken off inside the third member: the first two were seen whole.
  auto text = R"({"id":7,"command":"echo","args":{"a":[)";
  EXPECT_FALSE(read_json(text, {100}, note));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Json>>{{"id", 7}, {"command", "echo"}, {"args", nullptr}}));

  seen.clear();
  auto with_nul = std::string(R"({"id":[1],"command":"x")") + '\0' + "}";
  EXPECT_EQ(read_json(with_nul, {100}, note).error().reason, "it holds a NUL character");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Json>>{{"id", nullptr}, {"command", "x"}}));

  // Only the top level, and nothing at all for an array.
  seen.clear();
  EXPECT_TRUE(read_json(R"([{"id":1}])", {100}, note));
  EXPECT_TRUE(seen.empty());
}

TEST(BoundedJson, TheOneArgumentFormLimitsTheDepthOnly) {
  EXPECT_TRUE(parse_json(std::string(5'000'000, ' ') + "1"));
  EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1)));
}

}  // namespace
}  // namespace plenovar::platform
