#include "storage/preferences/terminal_profiles.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<CustomTerminalProfile>& record_reader(support::Tag<CustomTerminalProfile>) {
  using R = CustomTerminalProfile;
  static const support::RecordReader<R> reader(
      "CustomTerminalProfile", support::UnknownKeys::ignore,
      {field("args", &R::args), field("command", &R::command), field("environment", &R::environment),
       field("icon", &R::icon), field("id", &R::id), field("name", &R::name)});
  return reader;
}

const support::RecordReader<TerminalQuickCommand>& record_reader(support::Tag<TerminalQuickCommand>) {
  using R = TerminalQuickCommand;
  static const support::RecordReader<R> reader(
      "TerminalQuickCommand", support::UnknownKeys::ignore,
      {field("command", &R::command), field("id", &R::id), field("mode", &R::mode), field("name", &R::name),
       field("shortcut", &R::shortcut), field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::storage
