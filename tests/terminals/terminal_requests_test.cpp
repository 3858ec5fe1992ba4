#include "terminals/commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;

template <class R>
std::string failure_of(const json& value) {
  auto read = record_reader(support::Tag<R>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

TEST(TerminalRequests, AnswerTheReaderTextsForTheTerminalSize) {
  struct Case {
    std::string name;
    std::string failure;
    std::string expected;
  };
  const Case cases[] = {
      {"u16 above range", failure_of<TerminalResizeRequest>(json{{"terminalId", "t"}, {"cols", 80}, {"rows", 70000}}),
       "invalid value: integer `70000`, expected u16"},
      {"fraction for u16", failure_of<TerminalResizeRequest>(json{{"terminalId", "t"}, {"cols", 80.5}, {"rows", 1}}),
       "invalid type: floating point `80.5`, expected u16"},
      {"negative u16", failure_of<TerminalResizeRequest>(json{{"terminalId", "t"}, {"cols", -1}, {"rows", 1}}),
       "invalid value: integer `-1`, expected u16"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure, c.expected) << c.name;
}

}  // namespace
}  // namespace brindlemoor::terminals
