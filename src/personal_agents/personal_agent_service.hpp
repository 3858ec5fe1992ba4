#pragma once
// The personal agents' shared state: one instance for the application's
// lifetime, handed to the command, the companion, the schedule timer and
// every turn's worker thread, which all share the same registries.
//
// Where several locks are held at once they are taken in this order:
// the storage lock, the group workers, the agent workers, the presentations.
//
// The worker registries are keyed by the normalised agent or group id, so
// that one agent is one key whatever form of its id a caller writes; an id
// that does not normalise finds nothing and is refused as a key.

#include "personal_agents/records/agent_ids.hpp"
#include "support/threads/owned_threads.hpp"
#include "support/threads/waitable_flag.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// A turn's or a group's stop: read like an atomic, and its token wakes whatever
// the turn waits on.
using CancelSignal = std::shared_ptr<support::WaitableFlag>;

// The most agent turns that run at once.
inline constexpr std::size_t agent_worker_limit = 8;

// The state of one running turn of an agent.
struct AgentWorkerRecord {
  // The reply as it streams in, shown live by the detail views.
  std::string reply_text;
  std::string turn_id;
  // The answer to the pending approval: (request id, option id).
  std::optional<std::pair<std::string, std::string>> approval_answer;
  std::optional<std::string> group_id;
  std::optional<std::string> browser_session_id;
  // For a turn another agent asked for: that agent's id text.
  std::optional<std::string> requesting_agent_id;
  // The permission request the runtime waits on ({id, options, ...}).
  std::optional<nlohmann::json> pending_approval;
  nlohmann::json progress;
  CancelSignal cancel = std::make_shared<support::WaitableFlag>();
};

// A running group turn.
struct GroupWorkerRecord {
  CancelSignal cancel = std::make_shared<support::WaitableFlag>();
};

// Records by normalised id behind one mutex. Every access goes through a
// `Locked` view, which holds the mutex while it lives; the view's end wakes
// every thread waiting on the registry, so that whatever a view changed (an
// answer given, a cancel flag set) is seen at once.
template <class Record>
class WorkerRegistry {
 public:
  class Locked {
   public:
    explicit Locked(WorkerRegistry& registry)
        : lock_(registry.mutex_), records_(registry.records_), changed_(registry.changed_) {}
    ~Locked() { changed_.notify_all(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Lets go of the registry until a view ends or `wait` has passed.
    template <class Rep, class Period>
    void wait_for(std::chrono::duration<Rep, Period> wait) {
      changed_.wait_for(lock_, wait);
    }

    // The record of `id` in any of its forms; none for an id that does not normalise.
    Record* find(std::string_view id) {
      auto key = normalize_agent_id(id);
      if (!key) return nullptr;
      auto found = records_.find(*key);
      return found == records_.end() ? nullptr : &found->second;
    }
    // False when `id` does not normalise or already has a record.
    bool insert(std::string_view id, Record record) {
      auto key = normalize_agent_id(id);
      return key && records_.try_emplace(std::move(*key), std::move(record)).second;
    }
    void erase(std::string_view id) {
      if (auto key = normalize_agent_id(id)) records_.erase(*key);
    }
    std::size_t size() const { return records_.size(); }
    // Every record with its normalised id, in ascending order of the ids.
    std::map<std::string, Record>& records() { return records_; }

   private:
    std::unique_lock<std::mutex> lock_;
    std::map<std::string, Record>& records_;
    std::condition_variable& changed_;
  };

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Record> records_;
};

using AgentWorkerRegistry = WorkerRegistry<AgentWorkerRecord>;
using GroupWorkerRegistry = WorkerRegistry<GroupWorkerRecord>;

// Agent id to the value the agent last presented beside its chat.
struct AgentPresentationRegistry {
  std::mutex mutex;
  std::map<std::string, nlohmann::json> presented;
};

// Called for every recorded chat row with the agent's id, the group's id
// when the row belongs to a group conversation, and the row.
using AgentMessageObserver = std::function<void(std::string_view agent_id, const std::optional<std::string>& group_id,
                                                const nlohmann::json& row)>;

// The clock a turn measures its deadlines and approval waits by.
using TurnClock = std::function<std::chrono::steady_clock::time_point()>;

// The turn clock is handed in rather than assumed to move with the steady
// clock, so a wait for one of its deadlines reads it again after at most
// this long; every other end of such a wait wakes it at once.
inline constexpr std::chrono::seconds turn_clock_reread_interval{1};

// The calendar clock that schedules are due, first run and stamped by.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Shared by the turns' worker and tool server threads, which hold it
// through `shared_from_this`; always made with std::make_shared.
struct PersonalAgentService : std::enable_shared_from_this<PersonalAgentService> {
  static constexpr std::string_view managed_name = "PersonalAgentService";

  // Serialises every write of agent and group records, chat transcripts and
  // the schedule file.
  std::shared_ptr<std::mutex> storage_lock = std::make_shared<std::mutex>();
  std::shared_ptr<GroupWorkerRegistry> group_workers = std::make_shared<GroupWorkerRegistry>();
  std::shared_ptr<AgentWorkerRegistry> agent_workers = std::make_shared<AgentWorkerRegistry>();
  std::shared_ptr<AgentPresentationRegistry> presentations = std::make_shared<AgentPresentationRegistry>();
  // Set once the application shuts down; turns read it like their cancel
  // flags, and storing it wakes the schedule timer from its wait.
  std::shared_ptr<support::WaitableFlag> shutting_down = std::make_shared<support::WaitableFlag>();
  // None: rows are recorded without telling anyone. Never called once the
  // service shuts down: what it reaches may be going away.
  std::shared_ptr<const AgentMessageObserver> message_observer;
  TurnClock clock = [] { return std::chrono::steady_clock::now(); };
  WallClock wall_clock = [] { return std::chrono::system_clock::now(); };
  // The turns' and the groups' worker threads. Last, so that they are joined
  // before anything else of the service goes.
  support::OwnedThreads threads;
};

// The steady time until which a wait for `deadline` on the service's turn
// clock sleeps before it reads the clock again.
std::chrono::steady_clock::time_point turn_wait_end(const PersonalAgentService& service,
                                                    std::chrono::steady_clock::time_point deadline);

// At application exit: sets the shutting-down flag, then the cancel flag of
// every running group turn and of every running agent turn, and returns once
// every thread of theirs has ended and is joined. Not from a turn's thread.
void shut_down_personal_agents(PersonalAgentService& service);

}  // namespace brindlemoor::personal_agents
