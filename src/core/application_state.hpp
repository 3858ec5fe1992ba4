#pragma once
// The managed state that commands receive as `state`: the data folder, the
// database and the registries through which subsystems reach each other's
// long-lived work. Copies share every handle.
//
// It sits below every subsystem, which all take it, and above storage, whose
// handle it holds; the registries of higher folders are only declared here and
// filled by the application's set-up.

#include "storage/engine/database.hpp"
#include "support/threads/keyed_locks.hpp"
#include "support/threads/owned_threads.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace brindlemoor::browser {
class BrowserBroker;
}  // namespace brindlemoor::browser

namespace brindlemoor::files {
class EditorDraftStore;
class WorkspaceSearchRegistry;
class WorkspaceWatcherRegistry;
}  // namespace brindlemoor::files

namespace brindlemoor::lsp {
struct LanguageServerManager;
}  // namespace brindlemoor::lsp

namespace brindlemoor::repo_index {
class RepositoryIndexRegistry;
}  // namespace brindlemoor::repo_index

namespace brindlemoor::storage {
class ReclaimNudge;
}  // namespace brindlemoor::storage

namespace brindlemoor::terminals {
class TerminalRegistry;
}  // namespace brindlemoor::terminals

namespace brindlemoor::workspaces {
class LiveTerminalSource;
class TaskTextKeeper;
}  // namespace brindlemoor::workspaces

namespace brindlemoor::core {

// Cancellation flags of running work, by the key its owner chooses.
class CancellationRegistry {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // A new flag under `key`, replacing any earlier one.
  Flag add(const std::string& key) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    entries_[key] = Entry{flag, {}};
    return flag;
  }
  // A new flag under `key`, or none when `key` already has one: one run of
  // the owner's work per key at a time. `holder` names who holds the new
  // entry, for try_add_within's refusal.
  Flag try_add(const std::string& key, std::string_view holder = {}) {
    std::lock_guard lock(mutex_);
    return add_if_free(key, holder);
  }
  // try_add once the entry under `key` is removed, waiting up to `patience`
  // for that; a key still held then gives the name its holder was added with.
  std::expected<Flag, std::string> try_add_within(const std::string& key, std::string_view holder,
                                                  std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    removed_.wait_for(lock, patience, [&] { return !entries_.contains(key); });
    if (auto flag = add_if_free(key, holder)) return flag;
    return std::unexpected(entries_.at(key).holder);
  }
  void remove(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      entries_.erase(key);
    }
    removed_.notify_all();
  }
  Flag find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.flag;
  }
  // Sets every flag; the entries stay until their owners remove them.
  void cancel_all() const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_) entry.flag->store(true);
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    Flag flag;
    std::string holder;
  };

  // Under mutex_.
  Flag add_if_free(const std::string& key, std::string_view holder) {
    auto [entry, added] = entries_.try_emplace(key);
    if (!added) return nullptr;
    entry->second = Entry{std::make_shared<std::atomic<bool>>(false), std::string(holder)};
    return entry->second.flag;
  }

  mutable std::mutex mutex_;
  std::condition_variable removed_;
  std::map<std::string, Entry> entries_;
};

// The cancel flags of the team runs that have a planning or execution
// thread, and those threads, which run on the registry's own. The exit's
// cancel_all sets every flag, requests every thread's stop and returns once
// each has been joined.
class RunningTeamRuns : public CancellationRegistry {
 public:
  // False when no thread could be started, or once cancel_all has run.
  bool start_thread(const char* name, std::function<void(std::stop_token)> work) {
    return threads_.start(name, std::move(work));
  }
  void cancel_all() {
    CancellationRegistry::cancel_all();
    threads_.stop();
  }

 private:
  support::OwnedThreads threads_;
};

struct ApplicationState {
  static constexpr std::string_view managed_name = "ApplicationState";

  std::shared_ptr<const std::filesystem::path> data_dir;
  std::shared_ptr<storage::DatabaseHandle> database;
  // Brings the free-page reclaimer's next round forward after a removal of
  // many rows; none before the application's set-up makes it.
  std::shared_ptr<storage::ReclaimNudge> free_pages_nudge;
  // Serialises starting, stopping, restarting and listing terminals; guards no
  // data. Taken only by the terminal service (terminals/sessions/terminal_service).
  // It knows its owner thread: an operation whose steps call another
  // operation goes on under the lock it holds instead of waiting for itself.
  std::shared_ptr<std::recursive_mutex> terminal_lock = std::make_shared<std::recursive_mutex>();
  // Every terminal of the run; created by the application's set-up.
  std::shared_ptr<terminals::TerminalRegistry> terminals;
  // What the desktop snapshot reads of those terminals; none lists no terminals.
  std::shared_ptr<const workspaces::LiveTerminalSource> live_terminals;
  // Keeps the snapshot's texts of ended tasks for the next start; none keeps
  // nothing and takes nothing kept.
  std::shared_ptr<workspaces::TaskTextKeeper> task_texts;
  // This run's "terminal-cleanup-<run id>" folder in the data folder, where a
  // Claude terminal leaves its shutdown-ownership record; none until set-up fixes it.
  std::shared_ptr<const std::filesystem::path> terminal_cleanup_folder;
  // One lock per agent run id: whatever starts a run's agent again or removes
  // its worktree holds it, so a relaunch never races the clean-up. Never
  // taken while the database lock is held.
  std::shared_ptr<support::KeyedLocks> run_locks = std::make_shared<support::KeyedLocks>();
  std::shared_ptr<CancellationRegistry> running_verifications = std::make_shared<CancellationRegistry>();
  std::shared_ptr<RunningTeamRuns> running_team_runs = std::make_shared<RunningTeamRuns>();
  // The threads that follow agent runs' terminals into their stored output;
  // each ends with its run and is joined at shutdown once the terminals are gone.
  std::shared_ptr<support::OwnedThreads> run_output_pumps = std::make_shared<support::OwnedThreads>();
  std::shared_ptr<std::atomic<bool>> background_runner_enabled = std::make_shared<std::atomic<bool>>(false);
  // The editor's unsaved drafts, kept in the data folder.
  std::shared_ptr<files::EditorDraftStore> drafts;
  // Background workspace searches (at most 8); emptied at shutdown.
  std::shared_ptr<files::WorkspaceSearchRegistry> searches;
  // Workspace file watchers (at most 64); emptied at shutdown.
  std::shared_ptr<files::WorkspaceWatcherRegistry> watchers;
  // Language-server sessions, their locks, the byte count of their open
  // documents and the install root; made by the application's set-up.
  std::shared_ptr<lsp::LanguageServerManager> language_servers;
  // The running repository indexes (at most 8); each stopped and joined at shutdown.
  std::shared_ptr<repo_index::RepositoryIndexRegistry> repository_indexes;
  // The browser broker's session registry, the same object the commands
  // receive as `broker`; it tells whether the broker runs. None: no broker.
  std::shared_ptr<browser::BrowserBroker> browser_broker;
};

}  // namespace brindlemoor::core
