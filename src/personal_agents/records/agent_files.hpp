#pragma once
// The agent's own files folder as the front end browses it: the list of the
// files in it, and one file's content as text or Base64. Links are never
// listed, and a path that leads out of the folder is never read.

#include "personal_agents/records/agent_ids.hpp"
#include "platform/process/unique_fd.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t listed_agent_file_limit = 500;
inline constexpr std::size_t agent_file_byte_limit = 8'388'608;

// A regular file inside the files folder, held open for reading.
struct ResolvedAgentFile {
  std::filesystem::path path;  // canonical
  platform::UniqueFd file;
};

// The relative paths ("/"-separated) of at most 500 files, at most six
// folders deep, in ascending byte order.
AgentResult<std::vector<std::string>> list_agent_files(const std::filesystem::path& files_folder);

// The file that `relative_path` names: plain names joined by "/", without
// "\\", ":" or NUL, that must end on a regular file inside the folder once
// links are followed.
AgentResult<ResolvedAgentFile> resolve_agent_file(const std::filesystem::path& files_folder,
                                                  std::string_view relative_path);

// {content, mime, binary} of the file: images and PDF in Base64, valid
// UTF-8 without NUL as text, anything else as an empty binary. At most 8 MiB.
AgentResult<nlohmann::json> read_agent_file(ResolvedAgentFile& file);

}  // namespace brindlemoor::personal_agents
