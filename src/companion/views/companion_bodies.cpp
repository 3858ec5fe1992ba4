#include "companion/views/companion_bodies.hpp"

namespace brindlemoor::companion {

using support::stored_field;
using support::UnknownKeys;

const support::RecordReader<CompanionTerminalInput>& record_reader(support::Tag<CompanionTerminalInput>) {
  using R = CompanionTerminalInput;
  static const support::RecordReader<R> reader(
      "CompanionTerminalInput", UnknownKeys::ignore,
      {stored_field("text", &R::text), stored_field("submit", &R::submit, true)});
  return reader;
}

const support::RecordReader<CompanionMessage>& record_reader(support::Tag<CompanionMessage>) {
  using R = CompanionMessage;
  static const support::RecordReader<R> reader("CompanionMessage", UnknownKeys::ignore,
                                               {stored_field("message", &R::message)});
  return reader;
}

const support::RecordReader<CompanionAgentList>& record_reader(support::Tag<CompanionAgentList>) {
  using R = CompanionAgentList;
  static const support::RecordReader<R> reader("CompanionAgentList", UnknownKeys::ignore,
                                               {stored_field("agents", &R::agents)});
  return reader;
}

}  // namespace brindlemoor::companion
