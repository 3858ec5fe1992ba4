#include "storage/preferences/terminal_profiles.hpp"

#include "storage/preferences/preference_writing.hpp"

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

template <class Json>
Json write_preferences(const CustomTerminalProfile& profile) {
  Json environment = Json::object();
  for (const auto& [name, value] : profile.environment) environment[name] = value;  // by name in both forms
  Json out = Json::object();
  out["args"] = list_value<Json>(profile.args);
  out["command"] = profile.command;
  out["environment"] = std::move(environment);
  out["icon"] = word(profile.icon);
  out["id"] = profile.id;
  out["name"] = profile.name;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const CustomTerminalProfile&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const CustomTerminalProfile&);

const support::RecordReader<TerminalQuickCommand>& record_reader(support::Tag<TerminalQuickCommand>) {
  using R = TerminalQuickCommand;
  static const support::RecordReader<R> reader(
      "TerminalQuickCommand", support::UnknownKeys::ignore,
      {field("command", &R::command), field("id", &R::id), field("mode", &R::mode), field("name", &R::name),
       field("shortcut", &R::shortcut), field("workspaceId", &R::workspace_id)});
  return reader;
}

template <class Json>
Json write_preferences(const TerminalQuickCommand& command) {
  Json out = Json::object();
  out["command"] = command.command;
  out["id"] = command.id;
  out["mode"] = word(command.mode);
  out["name"] = command.name;
  out["shortcut"] = optional_value<Json>(command.shortcut);
  out["workspaceId"] = optional_value<Json>(command.workspace_id);
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const TerminalQuickCommand&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const TerminalQuickCommand&);

}  // namespace brindlemoor::storage
