// Reading a page's call: what is taken, what is refused, and that a refused
// call still carries what is needed to answer it.
#include "shell/page_call.h"

#include <gtest/gtest.h>

#include <string>

namespace plenovar::shell {
namespace {

using Json = nlohmann::json;

// For example, nested(2) is "[[]]", two levels of arrays.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// A request whose "args" hold `inner` under "a".
std::string call_with(const std::string& inner) {
  // Every text built here has id 7 and the command "echo".
  return R"({"id":7,"command":"echo","args":{"a":)" + inner + "}}";
}

TEST(PageCall, TakesIdCommandAndArguments) {
  struct Case {
    std::string text;
    Json id;
    Json args;
  };
  // Non-ASCII text; spaces around the object and keys in any order; null args and missing args
  // both read as an empty object; a string or null id; a number near the largest double.
  const Case cases[] = {
      {R"({"id":1,"command":"echo","args":{"a":[1,"ä"]}})", 1, {{"a", {1, "ä"}}}},
      {R"( {"args":null,"command":"echo","id":"x"} )", "x", Json::object()},
      {R"({"id":null,"command":"echo"})", nullptr, Json::object()},
      {R"({"id":1,"command":"echo","args":{"n":1e308}})", 1, {{"n", 1e308}}},
  };
  for (const auto& c : cases) {
    auto call = parse_page_call(c.text);
    ASSERT_TRUE(call) << c.text << ": " << call.error().message;
    EXPECT_EQ(call->id, c.id) << c.text;
    EXPECT_EQ(call->command, "echo") << c.text;
    EXPECT_EQ(call->args, c.args) << c.text;
  }
}

TEST(PageCall, LimitsAreInclusive) {
  // The envelope of call_with around a string of `fill` bytes.
  const std::size_t envelope = call_with(R"("")").size();
  auto sized = [&](std::size_t total) {
    return call_with("\"" + std::string(total - envelope, 'x') + "\"");
  };
  // A text of exactly the maximum is taken, and one byte more is refused.
  EXPECT_TRUE(parse_page_call(sized(kMaxPageCallBytes)));
  EXPECT_FALSE(parse_page_call(sized(kMaxPageCallBytes + 1)));

  // The request object and "args" are two of the levels.
  EXPECT_TRUE(parse_page_call(call_with(nested(kMaxPageCallDepth - 2))));
  // nested(kMaxPageCallDepth - 2) adds that many levels, for exactly the maximum in all.
  EXPECT_FALSE(parse_page_call(call_with(nested(kMaxPageCallDepth - 1))));
}

TEST(PageCall, RefusalsNameTheCommandWhenTheTextGotThatFar) {
  // The message names the command only if the command was read before the refusal.
  const std::string named = "command echo cannot be read: ";
  const std::string unnamed = "a page call cannot be read: ";
  struct Case {
    const char* name;
    std::string text;
    Json id;
    std::string message_start;
    std::string reason_part;
  };
  // A million levels is two million bytes, so the size limit refuses it before its depth is
  // judged. Each case expects the id read so far: when "id" and "command" come after an oversized
  // "args", neither is known, and a surrogate in the command leaves the message unnamed although
  // the id is kept.
  const Case cases[] = {
      {"a million levels (over the size)", call_with(nested(1'000'000)), 7, named, "larger than 1048576 bytes"},
      {"too deep", call_with(nested(100'000)), 7, named, "nested deeper than 256 levels"},
      {"over the size, command late", R"({"args":")" + std::string(kMaxPageCallBytes, 'x') + R"(","id":1,"command":"echo"})",
       nullptr, unnamed, "larger than"},
      {"lone surrogate in the arguments", call_with(R"("\ud800")"), 7, named, "surrogate"},
      {"lone surrogate in the command", R"({"id":7,"command":"\ud800","args":{}})", 7, unnamed, "surrogate"},
      {"number beyond a double", call_with("1e999"), 7, named, "number overflow"},
      {"NUL in a string", call_with(std::string("\"a\0b\"", 5)), 7, named, "NUL"},
      {"NUL after the value", std::string(R"({"id":7,"command":"echo","args":{}})") + '\0' + "{}", 7, named, "NUL"},
      {"cut short", R"({"id":7,"command":"echo","args":{)", 7, named, "not valid JSON"},
      {"bytes that are no UTF-8", call_with("\"\xff\""), 7, named, "UTF-8"},
      {"not JSON", "not json", nullptr, unnamed, "not valid JSON"},
      {"empty", "", nullptr, unnamed, "not valid JSON"},
      {"an array", R"([1,"echo"])", nullptr, unnamed, "not an object with an id and a command"},
      {"no id", R"({"command":"echo"})", nullptr, named, "not an object with an id and a command"},
      {"command not a string", R"({"id":7,"command":5})", 7, unnamed, "not an object with an id and a command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = parse_page_call(c.text);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().id, c.id);
    EXPECT_TRUE(call.error().message.starts_with(c.message_start)) << call.error().message;
    EXPECT_NE(call.error().message.find(c.reason_part), std::string::npos) << call.error().message;
    // Messages stay short however large the input is.
    EXPECT_LT(call.error().message.size(), 400u) << call.error().message;
  }
}

TEST(PageCall, ArgumentsOtherThanAnObjectAreRefusedForTheirCommand) {
  // Any args that are not an object, an empty array included, get the command's own message, with
  // the id kept.
  for (const char* args : {"[]", "5", "\"x\"", "true"}) {
    auto call = parse_page_call(std::string(R"({"id":3,"command":"echo","args":)") + args + "}");
    ASSERT_FALSE(call) << args;
    EXPECT_EQ(call.error().id, 3);
    EXPECT_EQ(call.error().command, "echo");
    EXPECT_EQ(call.error().message, "command echo expects an object of arguments");
  }
}

TEST(PageCall, AnswerCarriesTheIdAndTheOutcome) {
  EXPECT_EQ(Json::parse(page_call_answer(7, Json{{"a", 1}})),
            (Json{{"id", 7}, {"ok", true}, {"value", {{"a", 1}}}}));
  // A null id comes back as null beside the error.
  EXPECT_EQ(Json::parse(page_call_answer(nullptr, fail("実行できません"))),
            (Json{{"id", nullptr}, {"ok", false}, {"error", "実行できません"}}));
  // Bytes that are no UTF-8 in a value do not stop the answer.
  EXPECT_EQ(Json::parse(page_call_answer(1, Json("a\xff")))["value"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace plenovar::shell
