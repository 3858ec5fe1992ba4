#include "personal_agents/records/agent_files.hpp"

#include "files/workspace/descriptor_reading.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "support/encoding/base64.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace brindlemoor::personal_agents {
namespace {

// Folders below `files` deeper than this are not read.
constexpr int listed_folder_depth_limit = 7;
constexpr std::size_t examined_entries_per_folder = 500;

constexpr std::string_view outside_message = "The file is outside this agent's folder.";

struct MimeByExtension {
  std::string_view extension;
  std::string_view mime;
};
constexpr std::array mime_types{MimeByExtension{"png", "image/png"},   MimeByExtension{"jpg", "image/jpeg"},
                                MimeByExtension{"jpeg", "image/jpeg"}, MimeByExtension{"gif", "image/gif"},
                                MimeByExtension{"webp", "image/webp"}, MimeByExtension{"pdf", "application/pdf"}};

AgentResult<void> collect_files(const std::filesystem::path& root, const std::filesystem::path& folder, int depth,
                                std::vector<std::string>& paths) {
  if (depth >= listed_folder_depth_limit || paths.size() >= listed_agent_file_limit) return {};
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return agent_failure("The files could not be listed.");
  std::size_t examined = 0;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (examined == examined_entries_per_folder || paths.size() >= listed_agent_file_limit) break;
    ++examined;
    const auto type = entries->symlink_status(error).type();
    if (error) return agent_failure("The files could not be listed.");
    if (type == std::filesystem::file_type::directory) {
      if (auto below = collect_files(root, entries->path(), depth + 1, paths); !below) return below;
    } else if (type == std::filesystem::file_type::regular) {
      paths.push_back(support::decode_lossy(entries->path().lexically_relative(root).generic_string()));
    }
  }
  if (error) return agent_failure("The files could not be listed.");
  return {};
}

// Plain names joined by "/": nothing that names a root, a drive, the folder
// itself or its parent, and no "\\" that a reader could take for a separator.
bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' ||
      path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return false;
  }
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto name = path.substr(0, slash);
    if (name == "." || name == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

std::string_view mime_of(const std::filesystem::path& path) {
  std::string extension = support::ascii_lower(path.extension().string());
  if (!extension.empty()) extension.erase(0, 1);
  for (const auto& known : mime_types) {
    if (known.extension == extension) return known.mime;
  }
  return "text/plain";
}

}  // namespace

AgentResult<std::vector<std::string>> list_agent_files(const std::filesystem::path& files_folder) {
  std::vector<std::string> paths;
  if (auto collected = collect_files(files_folder, files_folder, 0, paths); !collected) {
    return std::unexpected(std::move(collected.error()));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

AgentResult<ResolvedAgentFile> resolve_agent_file(const std::filesystem::path& files_folder,
                                                  std::string_view relative_path) {
  if (!is_plain_relative_path(relative_path)) return agent_failure("Choose a file inside this agent's files folder.");
  auto root = files::resolve_workspace_root(files_folder);
  if (!root) return agent_failure("The agent folder is unavailable.");
  auto resolved = files::resolve_workspace_file_path(*root, relative_path, false);
  if (!resolved) {
    return agent_failure(resolved.error() == files::file_errors::path_escape ? outside_message
                                                                             : "The file does not exist.");
  }
  struct stat metadata {};
  auto file = files::open_regular_file(*resolved, metadata);
  if (!file) {
    return agent_failure(file.error() == files::file_errors::not_regular ? outside_message
                                                                         : "The file could not be read.");
  }
  return ResolvedAgentFile{std::move(resolved->absolute_path), std::move(*file)};
}

AgentResult<nlohmann::json> read_agent_file(ResolvedAgentFile& file) {
  auto bytes = files::read_at_most(file.file.get(), agent_file_byte_limit + 1);
  if (!bytes) return agent_failure("The file could not be read.");
  if (bytes->size() > agent_file_byte_limit)
    return agent_failure("Open files larger than 8 MB from the agent's folder.");
  const std::string_view mime = mime_of(file.path);
  if (mime.starts_with("image/") || mime == "application/pdf") {
    return record_json(AgentFileContent{
        .content = support::encode_standard_base64(*bytes), .mime = std::string(mime), .binary = true});
  }
  if (support::is_valid_utf8(*bytes) && bytes->find('\0') == std::string::npos) {
    return record_json(AgentFileContent{.content = std::move(*bytes), .mime = "text/plain", .binary = false});
  }
  return record_json(AgentFileContent{.content = "", .mime = "application/octet-stream", .binary = true});
}

}  // namespace brindlemoor::personal_agents
