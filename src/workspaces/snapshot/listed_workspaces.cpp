#include "workspaces/snapshot/listed_workspaces.hpp"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "storage/engine/read_transaction.hpp"
#include "storage/engine/row_fingerprint.hpp"
#include "support/json/json_text_writer.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::workspaces {

namespace {

// Rows made ahead hold the lock about this long at a time, and wait at most
// this long for a command that wants it.
constexpr auto hold = std::chrono::milliseconds(1);
constexpr auto give_way = std::chrono::milliseconds(100);

// What was made of each row, by workspace id, with the fingerprint of the
// row it was made from. Bounded: past the limit all is forgotten at once.
class KeptListedWorkspaces {
 public:
  std::shared_ptr<const ListedWorkspace> find(const std::string& id, const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(id);
    if (found == kept_.end() || found->second.fingerprint != fingerprint) return nullptr;
    return found->second.listed;
  }

  void keep(const std::string& id, std::string fingerprint, std::shared_ptr<const ListedWorkspace> listed) {
    std::lock_guard lock(mutex_);
    if (kept_.size() >= limit && !kept_.contains(id)) kept_.clear();
    kept_.insert_or_assign(id, Kept{std::move(fingerprint), std::move(listed)});
  }

 private:
  struct Kept {
    std::string fingerprint;
    std::shared_ptr<const ListedWorkspace> listed;
  };
  static constexpr std::size_t limit = 1024;
  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
};

KeptListedWorkspaces& kept_listed_workspaces() {
  static KeptListedWorkspaces kept;
  return kept;
}

std::expected<std::shared_ptr<const ListedWorkspace>, ipc::CommandError> make_listed_workspace(
    const WorkspaceRecord& record) {
  auto read = read_record_summary(record);
  if (!read) return std::unexpected(std::move(read.error()));
  auto listed = std::make_shared<ListedWorkspace>();
  listed->repeatable = read->repeatable;
  listed->last_opened_at = record.last_opened_at;
  listed->summary = std::move(read->summary);
  support::JsonTextWriter out(listed->text);
  write_workspace_summary_text(out, listed->summary);
  return listed;
}

// What the row of `id` lists as, taken from the kept ones while the row is
// unchanged: none for a row that is missing or cannot be read, the making's
// failure for one that makes no summary.
std::expected<std::shared_ptr<const ListedWorkspace>, ipc::CommandError> listed_row(storage::Connection& connection,
                                                                                    const std::string& id,
                                                                                    std::string& fingerprint) {
  auto row = connection.prepare(workspace_row_select_sql());
  if (!row || !row->bind_all(id)) return nullptr;
  auto more = row->step();
  if (!more || !*more) return nullptr;
  fingerprint.clear();
  storage::append_row_fingerprint(*row, fingerprint);
  auto& kept = kept_listed_workspaces();
  if (auto found = kept.find(id, fingerprint)) return found;
  auto record = decode_workspace_row(*row);
  if (!record) return nullptr;
  auto made = make_listed_workspace(*record);
  if (made && (*made)->repeatable) kept.keep(id, fingerprint, *made);
  return made;
}

}  // namespace

std::expected<ListedWorkspaces, ipc::CommandError> load_listed_workspaces(storage::Connection& connection,
                                                                          const std::vector<std::string>& ids,
                                                                          std::size_t limit) {
  ListedWorkspaces listed;
  listed.reserve(std::min(ids.size(), limit));
  std::string fingerprint;
  for (const auto& id : ids) {
    if (listed.size() >= limit) break;
    auto made = listed_row(connection, id, fingerprint);
    if (!made) return std::unexpected(std::move(made.error()));
    if (*made) listed.push_back(std::move(*made));
  }
  return listed;
}

void make_listed_workspaces_ahead(storage::DatabaseHandle& database, const std::vector<std::string>& ids,
                                  std::size_t limit, const std::stop_token& stop) {
  std::string fingerprint;
  std::size_t listed = 0;
  auto next = ids.begin();
  bool unreadable = false;
  const auto some_rows = [&](storage::Connection& connection) -> storage::StorageResult<void> {
    const auto until = std::chrono::steady_clock::now() + hold;
    do {
      auto made = listed_row(connection, *next++, fingerprint);
      // The snapshot that lists it reports it.
      unreadable = !made;
      if (made && *made) ++listed;
    } while (!unreadable && next != ids.end() && listed < limit && std::chrono::steady_clock::now() < until);
    return {};
  };
  while (next != ids.end() && listed < limit && !unreadable) {
    if (!storage::let_waiting_in(database, stop, give_way)) return;
    if (!storage::with_read_transaction(database, some_rows)) return;
  }
}

std::optional<std::string> last_opened_listed_workspace(const ListedWorkspaces& listed) {
  const ListedWorkspace* latest = nullptr;
  for (const auto& workspace : listed) {
    // std::string compares bytes as unsigned, and a text counts below any longer text it begins.
    if (latest == nullptr || workspace->last_opened_at >= latest->last_opened_at) latest = workspace.get();
  }
  if (latest == nullptr) return std::nullopt;
  return latest->summary.id;
}

}  // namespace brindlemoor::workspaces
