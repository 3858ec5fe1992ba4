// The agent's memory is MEMORY.md in its files folder, a list of notes that
// the agent may also edit with its own file tools. Both tools hold the
// storage lock for the whole call, so a read never sees half an append.

#include "files/workspace/descriptor_reading.hpp"
#include "personal_agents/records/agent_files.hpp"
#include "personal_agents/records/agent_records.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/tools/agent_tools.hpp"
#include "platform/file_bytes.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/text/utf8.hpp"

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::size_t note_byte_limit = 4'000;
constexpr std::string_view unsaved_memory = "Memory could not be saved.";

struct Memory {
  ResolvedAgentFile file;
  std::string text;
};

// Call with the storage lock held.
AgentResult<Memory> read_memory_file(const AgentToolCall& call) {
  auto folder = agent_folder_path(call.data_folder, own_agent_id(call));
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto file = resolve_agent_file(agent_files_folder(*folder), "MEMORY.md");
  if (!file) return std::unexpected(std::move(file.error()));
  auto bytes = files::read_at_most(file->file.get(), memory_byte_limit + 1);
  if (!bytes || !support::is_valid_utf8(*bytes)) return agent_failure("Memory could not be read.");
  if (bytes->size() > memory_byte_limit) {
    return agent_failure("Memory is too large. Read and organize MEMORY.md using file tools.");
  }
  return Memory{std::move(*file), std::move(*bytes)};
}

// Opens for appending the very file that was read: a link put in its place
// meanwhile is not followed.
platform::UniqueFd open_for_appending(const ResolvedAgentFile& file) {
  platform::UniqueFd appending(::open(file.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat read_one {};
  struct stat appended_one {};
  if (!appending.valid() || ::fstat(file.file.get(), &read_one) != 0 || ::fstat(appending.get(), &appended_one) != 0 ||
      read_one.st_dev != appended_one.st_dev || read_one.st_ino != appended_one.st_ino) {
    return {};
  }
  return appending;
}

}  // namespace

AgentResult<json> read_memory(const AgentToolCall& call) {
  std::lock_guard storage(*call.service.storage_lock);
  auto memory = read_memory_file(call);
  if (!memory) return std::unexpected(std::move(memory.error()));
  return record_json(MemoryContent{.content = std::move(memory->text)});
}

AgentResult<json> remember(const AgentToolCall& call, const json& arguments) {
  std::lock_guard storage(*call.service.storage_lock);
  auto memory = read_memory_file(call);
  if (!memory) return std::unexpected(std::move(memory.error()));
  auto note = read_bounded_json_string(arguments, "note", note_byte_limit);
  if (!note) return std::unexpected(std::move(note.error()));
  if (memory->text.size() + note->size() > memory_byte_limit) {
    return agent_failure("Organize MEMORY.md before adding more notes.");
  }
  const auto file = open_for_appending(memory->file);
  if (!file.valid() || !platform::write_all_and_sync(file.get(), "\n- " + *note + "\n")) {
    return agent_failure(unsaved_memory);
  }
  return record_json(RememberedAnswer{.remembered = true});
}

}  // namespace brindlemoor::personal_agents
