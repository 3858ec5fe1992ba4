#include "terminals/agent_sessions/claude_cleanup.hpp"

#include "platform/atomic_file.hpp"
#include "platform/process/job_object.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/claude_sessions.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view not_stopped_line = "brindlemoor: could not stop owned Claude background session ";

// The first entries of the listing, taken before any record is deleted so
// that deleting cannot change which entries are looked at.
std::vector<std::filesystem::path> first_entries(std::filesystem::directory_iterator listing, std::size_t limit) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (; listing != std::filesystem::directory_iterator() && entries.size() < limit; listing.increment(error)) {
    if (error) break;
    entries.push_back(listing->path());
  }
  return entries;
}

// Links and anything but a plain file (a pipe would block the read) are not records.
bool is_plain_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::is_regular_file(status);
}

std::optional<ClaudeShutdownOwnership> read_record(const std::filesystem::path& path) {
  const auto text = read_text_with_full_sharing(path);
  if (!text) return std::nullopt;
  auto document = support::parse_json_document(*text, support::DuplicateKeys::refuse);
  if (!document) return std::nullopt;
  auto record = parse_claude_session_record(document->value);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Only inside this data folder: a record cannot make the clean-up write elsewhere.
void remember_owned_session(const std::filesystem::path& data_folder, const ClaudeShutdownOwnership& record) {
  const auto path = claude_terminal_sessions_path(record);
  if (!path) return;
  const auto resolution = resolve_owned_claude_session(record);
  const auto* owned = std::get_if<OwnedClaudeSession>(&resolution);
  if (owned == nullptr || path->parent_path() != data_folder / "claude-terminal-sessions") return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  const RememberedClaudeSession remembered{record.config_directory.string(), owned->session_id};
  static_cast<void>(platform::replace_file_atomically(
      *path, support::write_record<nlohmann::ordered_json>(remembered)
                 .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

// Whether "<program> stop <worker>" ran and ended with 0 in time. A stop
// that outlasts its time is killed with everything it started.
bool stop_worker(const ClaudeShutdownOwnership& record, const std::string& worker_id, Clock::time_point deadline,
                 const ClaudeCleanupLimits& limits) {
  // The program is started as recorded, never looked up in a search path.
  const std::filesystem::path program(record.program);
  if (!program.is_absolute()) return false;
  platform::ChildProcessSpec spec;
  spec.program = program;
  spec.argv = {record.program, "stop", worker_id};
  spec.working_folder = "/";
  spec.environment = {{"CLAUDE_CONFIG_DIR", record.config_directory.string()}};
  auto job = platform::start_process_in_job(spec);
  if (!job) return false;

  // One wait on the child's exit, cut short only by the deadline; a wait
  // that a signal broke off is taken up again.
  const auto stop_deadline = std::min(Clock::now() + limits.per_stop, deadline);
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(stop_deadline - Clock::now(), {}));
    const auto exited = job->wait_for_exit(left);
    if (!exited) return false;  // closing the job ends whatever runs in it
    if (*exited) return **exited == 0;
    if (Clock::now() >= stop_deadline) break;
  }
  static_cast<void>(job->terminate());
  job->close();
  return false;
}

}  // namespace

void stop_owned_claude_sessions(const std::filesystem::path& data_folder, const std::filesystem::path& records_folder,
                                std::ostream& errors, const ClaudeCleanupLimits& limits) {
  std::error_code error;
  std::filesystem::directory_iterator listing(records_folder, error);
  if (error) return;
  const auto deadline = Clock::now() + limits.overall;
  stop_owned_claude_sessions_of(data_folder, first_entries(std::move(listing), limits.max_records), errors, limits,
                                deadline);
}

std::string ownership_record_file_name(std::string_view terminal_id) {
  return std::string(terminal_id) + "." + support::new_uuid_text() + ".json";
}

std::vector<std::filesystem::path> list_ownership_records_of(const std::filesystem::path& records_folder,
                                                             std::string_view terminal_id) {
  std::vector<std::filesystem::path> records;
  if (terminal_id.empty()) return records;
  const std::string prefix = std::string(terminal_id) + ".";
  std::error_code error;
  std::filesystem::directory_iterator listing(records_folder, error);
  for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    if (listing->path().filename().string().starts_with(prefix)) records.push_back(listing->path());
  }
  return records;
}

void stop_owned_claude_sessions_of(const std::filesystem::path& data_folder,
                                   const std::vector<std::filesystem::path>& records, std::ostream& errors,
                                   const ClaudeCleanupLimits& limits, std::chrono::steady_clock::time_point deadline) {
  std::error_code error;
  std::set<std::pair<std::string, std::string>> handled;
  for (const auto& entry : records) {
    if (!is_plain_file(entry)) continue;
    const auto record = read_record(entry);
    if (!record) continue;

    remember_owned_session(data_folder, *record);
    if (const auto roster = read_file_with_full_sharing(claude_roster_path(record->config_directory))) {
      for (const auto& worker_id : parse_claude_roster_workers(*roster, *record)) {
        if (!handled.emplace(record->config_directory.string(), worker_id).second) continue;
        if (Clock::now() < deadline && stop_worker(*record, worker_id, deadline, limits)) continue;
        errors << not_stopped_line << worker_id << '\n';
        errors.flush();
      }
    }
    std::filesystem::remove(entry, error);
  }
}

}  // namespace brindlemoor::terminals
