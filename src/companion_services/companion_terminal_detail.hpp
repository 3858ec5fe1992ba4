#pragma once
// One terminal as a phone opens it: its identity, its state and the text its
// window shows, rendered on every call from a copy of the screen the
// terminal keeps.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"
#include "support/json/json_reader.hpp"
#include "terminals/output/screen_model.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brindlemoor::companion_services {

// What the detail reads of each stored tab: the id and name that every kind
// of tab carries, none where the stored value is not a text.
struct CompanionTabName {
  std::optional<std::string> id;
  std::optional<std::string> name;

  bool operator==(const CompanionTabName&) const = default;
};
const support::RecordReader<CompanionTabName>& record_reader(support::Tag<CompanionTabName>);

using TerminalScreenSize = terminals::ScreenSize;

// The known size held to 24..240 columns and 8..100 rows; 120 × 40 for what
// is not known (none or 0): terminals::phone_screen_size.
TerminalScreenSize companion_terminal_size(std::optional<std::uint16_t> columns, std::optional<std::uint16_t> rows);

// {columns, exitCode, generatedAt, id, kind, name, output, pid, rows,
// status, tabId, tabName, workspaceId}, scrubbed. The tab name is the
// workspace's stored profile for the terminal's tab, else "Agent task" for
// an agent run's terminal, else the terminal's own name.
companion::CompanionServiceResult companion_terminal_detail_service(const core::ApplicationState& state,
                                                                    const std::string& terminal_id);

}  // namespace brindlemoor::companion_services
