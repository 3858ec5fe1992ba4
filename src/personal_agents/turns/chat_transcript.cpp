#include "personal_agents/turns/chat_transcript.hpp"

#include "files/workspace/descriptor_reading.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/json/json_text.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view unreadable_conversation = "The conversation could not be read.";

// The id of a tool call's activity row, which later reports of the call repeat.
std::string_view activity_id(const json& row) {
  if (!row.is_object()) return {};
  const auto id = row.find("id");
  const auto tool = row.find("tool");
  if (id == row.end() || !id->is_string() || tool == row.end() || !tool->is_object()) return {};
  return id->get_ref<const std::string&>();
}

}  // namespace

AgentResult<std::vector<json>> read_chat_transcript(const std::filesystem::path& transcript) {
  struct stat metadata {};
  if (::stat(transcript.c_str(), &metadata) != 0) return std::vector<json>{};
  const platform::UniqueFd file(::open(transcript.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!file.valid() || ::fstat(file.get(), &metadata) != 0) return agent_failure(unreadable_conversation);
  const auto size = static_cast<std::uint64_t>(metadata.st_size);
  const std::uint64_t start = size > transcript_tail_bytes ? size - transcript_tail_bytes : 0;
  if (::lseek(file.get(), static_cast<off_t>(start), SEEK_SET) < 0) return agent_failure(unreadable_conversation);
  auto tail = files::read_at_most(file.get(), transcript_tail_bytes);
  if (!tail) return agent_failure(unreadable_conversation);

  std::string_view rest = *tail;
  // The first line of a cut tail is as a rule a part of a row.
  if (size > transcript_tail_bytes) {
    const auto line_feed = rest.find('\n');
    rest = line_feed == std::string_view::npos ? std::string_view() : rest.substr(line_feed + 1);
  }

  std::vector<json> rows;
  std::map<std::string, std::size_t, std::less<>> activity_places;
  while (!rest.empty()) {
    const auto line_feed = rest.find('\n');
    const std::string_view line = rest.substr(0, line_feed);
    rest = line_feed == std::string_view::npos ? std::string_view() : rest.substr(line_feed + 1);
    if (line.empty()) continue;
    auto document = support::parse_json_document(line, support::DuplicateKeys::keep_last);
    if (!document) continue;
    const std::string_view id = activity_id(document->value);
    if (id.empty()) {
      rows.push_back(std::move(document->value));
      continue;
    }
    if (const auto place = activity_places.find(id); place != activity_places.end()) {
      rows[place->second] = std::move(document->value);
    } else {
      activity_places.emplace(std::string(id), rows.size());
      rows.push_back(std::move(document->value));
    }
  }
  if (rows.size() > transcript_row_limit) {
    rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(transcript_row_limit));
  }
  return rows;
}

}  // namespace brindlemoor::personal_agents
