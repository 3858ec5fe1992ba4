#pragma once
// The JSON form of terminal snapshots, wherever a snapshot is sent.

#include "support/json/json_reader.hpp"
#include "terminals/sessions/terminal_session.hpp"

#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {

const support::RecordReader<TerminalSnapshot>& record_reader(support::Tag<TerminalSnapshot>);

// Keys in the order a field-keeping writer emits them; the optional ones
// only when present (or true, or not empty), "exitCode" and "pid" always.
nlohmann::ordered_json terminal_snapshot_json(const TerminalSnapshot& snapshot);

// For the desktop snapshot: the output of a terminal outside an agent run
// emptied, an agent run's cut to its last 16,000 bytes.
std::vector<nlohmann::ordered_json> serialize_terminal_snapshot(std::span<const TerminalSnapshot> snapshots);

}  // namespace brindlemoor::terminals
