#include "workspaces/snapshot/listed_workspaces.hpp"

#include <mutex>
#include <unordered_map>

#include "storage/engine/row_fingerprint.hpp"
#include "support/json/json_text_writer.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::workspaces {

namespace {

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

}  // namespace

std::expected<ListedWorkspaces, ipc::CommandError> load_listed_workspaces(storage::Connection& connection,
                                                                          const std::vector<std::string>& ids,
                                                                          std::size_t limit) {
  auto& kept = kept_listed_workspaces();
  ListedWorkspaces listed;
  listed.reserve(std::min(ids.size(), limit));
  std::string fingerprint;
  for (const auto& id : ids) {
    if (listed.size() >= limit) break;
    // A row that cannot be looked up is left out, as one that is missing.
    auto row = connection.prepare(workspace_row_select_sql());
    if (!row || !row->bind_all(id)) continue;
    auto more = row->step();
    if (!more || !*more) continue;
    fingerprint.clear();
    storage::append_row_fingerprint(*row, fingerprint);
    if (auto found = kept.find(id, fingerprint)) {
      listed.push_back(std::move(found));
      continue;
    }
    auto record = decode_workspace_row(*row);
    if (!record) continue;
    auto made = make_listed_workspace(*record);
    if (!made) return std::unexpected(std::move(made.error()));
    if ((*made)->repeatable) kept.keep(id, fingerprint, *made);
    listed.push_back(std::move(*made));
  }
  return listed;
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
