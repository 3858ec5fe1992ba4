#pragma once
// What the phone's routes read: the bodies a phone sends and the agent list
// its service answers. Every member is read leniently: one that is missing
// or of another type reads as empty, and the route answers its own refusal
// for what is then lacking.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/json/stored_records.hpp"

namespace brindlemoor::companion {

// Text typed into a terminal, kept untrimmed; a carriage return follows it
// unless `submit` is false.
struct CompanionTerminalInput {
  std::string text;
  bool submit = true;

  bool operator==(const CompanionTerminalInput&) const = default;
};
const support::RecordReader<CompanionTerminalInput>& record_reader(support::Tag<CompanionTerminalInput>);

// A message for a thread, a team plan's revision or an agent.
struct CompanionMessage {
  std::string message;

  bool operator==(const CompanionMessage&) const = default;
};
const support::RecordReader<CompanionMessage>& record_reader(support::Tag<CompanionMessage>);

// The agents service's list: its cards as it gave them, none when it gave no
// list.
struct CompanionAgentList {
  std::optional<nlohmann::json> agents;

  bool operator==(const CompanionAgentList&) const = default;
};
const support::RecordReader<CompanionAgentList>& record_reader(support::Tag<CompanionAgentList>);

}  // namespace brindlemoor::companion
