#pragma once
// The bounded JSON read and the atomic JSON write that every record file of
// the personal agents goes through (agent and group settings, the schedule
// file), and the readers of the agent and group records.
//
// The files are written pretty-printed with two spaces, members in ascending
// byte order of their names, and never exceed 256,000 bytes. Callers that
// read, change and write a record hold the service's storage lock; these
// functions take no lock of their own.

#include "personal_agents/records/agent_ids.hpp"

#include <cstddef>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t settings_file_byte_limit = 256'000;

// The JSON value stored at `path`, whatever its kind.
AgentResult<nlohmann::json> read_bounded_json_file(const std::filesystem::path& path);

// Replaces the file at `path` with `value`: a reader sees the old content or
// the new, never a part, and a failure leaves the old content and no
// temporary file behind.
AgentResult<void> write_json_file_atomically(const std::filesystem::path& path, const nlohmann::json& value);

// The record of an agent that is not archived.
AgentResult<nlohmann::json> read_agent_settings(const std::filesystem::path& data_folder, std::string_view id);

// The record of a group.
AgentResult<nlohmann::json> read_group_settings(const std::filesystem::path& data_folder, std::string_view id);

}  // namespace brindlemoor::personal_agents
