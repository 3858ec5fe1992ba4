#pragma once
// The built-in terminal profiles (the shells and the agent programs) and
// where their programs are found on this process's PATH.

#include "support/json/json_reader.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

struct BuiltinTerminalProfile {
  std::string_view id;  // also the profile kind's word
  std::string_view name;
  std::string_view icon;
  std::string_view command;
  bool runs_agent = false;
};

// The 19 built-in profiles: four shells, then the agents. "custom" and the
// agents that are no longer offered have none.
std::span<const BuiltinTerminalProfile> builtin_terminal_profiles();

// A built-in profile as the snapshot lists it.
struct ListedBuiltinProfile {
  std::string id;
  std::string kind;
  std::string name;
  std::string icon;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> environment;
  bool built_in = true;
  std::optional<std::string> executable_path;
  bool missing = false;

  bool operator==(const ListedBuiltinProfile&) const = default;
};
const support::RecordReader<ListedBuiltinProfile>& record_reader(support::Tag<ListedBuiltinProfile>);

// The profiles as the snapshot lists them; an agent profile names the
// program found on PATH ("executablePath", "availability"), a shell profile
// is always available.
nlohmann::ordered_json list_builtin_terminal_profiles();

// The program name of the agent whose profile kind is exactly `kind_word`
// ("cursor-agent" for "cursor"); none for the shells, "custom", the kinds no
// longer offered and other texts.
std::optional<std::string_view> profile_kind_program_name(std::string_view kind_word);

// The first executable file named `program` in the absolute folders of this
// process's PATH, through the discovery cache. A name holding "/" is never
// searched.
std::optional<std::string> find_program_on_path(std::string_view program);

}  // namespace brindlemoor::agents
