#pragma once
// The terminals of a new workspace's first tab, from the selections of a
// creation request: each a built-in profile, optionally with a model and a
// reasoning effort for an agent.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command_error.hpp"
#include "projects/creation/terminal_catalogue.hpp"
#include "support/json/json_reader.hpp"
#include "workspaces/records/terminal_profiles.hpp"

namespace brindlemoor::projects {

// A bare profile id in a request, or {profileId, model?, effort?}.
struct TerminalSelection {
  std::string profile_id;
  std::optional<std::string> model;
  std::optional<std::string> effort;

  bool operator==(const TerminalSelection&) const = default;
};
const support::RecordReader<TerminalSelection>& record_reader(support::Tag<TerminalSelection>);

// A request's `terminals`: an array whose entries are each a text or a
// selection object; an entry of neither form fails the whole list with
// "data did not match any variant of untagged enum TerminalSelection".
std::expected<void, std::string> read_terminal_selections(const nlohmann::json& value,
                                                          std::vector<TerminalSelection>& out);

// `terminals` of a request record: each entry a profile id or a selection object.
template <class R>
support::Field<R> terminals_field(std::vector<TerminalSelection> R::*member) {
  support::Field<R> f;
  f.key = "terminals";
  f.read = [member](R& record, const nlohmann::json& value) { return read_terminal_selections(value, record.*member); };
  f.type_text = [] { return std::string("list of profile ids (string) or `TerminalSelection`"); };
  f.outline_nested = &support::detail::outline_nested<TerminalSelection>;
  return f;
}

// Requests hold 1 to 9 selections, duplicates counted.
inline constexpr std::size_t max_terminal_selections = 9;

// One entry per distinct profile id, in order of first appearance; the first
// id outside the catalogue fails.
std::expected<std::vector<TerminalProfileEntry>, ipc::CommandError> validate_terminal_selections(
    const std::vector<TerminalSelection>& selections);

// "standard" when none; otherwise exactly "standard" or "yolo", else
// INVALID_WORKSPACE_REQUEST.
std::expected<workspaces::AgentPermissionMode, ipc::CommandError> check_permission_mode(
    const std::optional<std::string>& mode);

// One profile per selection, in order, named "<display name> <n>" with n
// counting the selections of that profile so far. INVALID_WORKSPACE_REQUEST
// for an id, model or effort that breaks its rule, TERMINAL_PROFILE_UNAVAILABLE
// for a profile whose program is missing; the first failing selection ends it.
std::expected<std::vector<workspaces::TerminalProfile>, ipc::CommandError> build_initial_terminals(
    const std::vector<TerminalSelection>& selections, const std::vector<TerminalProfileEntry>& entries,
    workspaces::AgentPermissionMode permission_mode);

}  // namespace brindlemoor::projects
