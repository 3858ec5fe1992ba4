#pragma once
// The sessions of one kind that the editor starts and polls by id (searches,
// watchers): a bounded map behind one mutex. Each session knows the
// workspace it belongs to, and only that workspace may remove it.

#include <cstddef>
#include <expected>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brindlemoor::files {

template <typename Session>
class SessionRegistry {
 public:
  using Sessions = std::map<std::string, std::shared_ptr<Session>>;

  SessionRegistry() = default;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  std::shared_ptr<Session> find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
  }

  std::shared_ptr<Session> remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto node = sessions_.extract(id);
    return node ? std::move(node.mapped()) : nullptr;
  }

  // Removes the session only when it belongs to `workspace_id`.
  std::shared_ptr<Session> remove_owned(const std::string& id, const std::string& workspace_id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->workspace_id() != workspace_id) return nullptr;
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
  }

  // Removes and hands over every session of `workspace_id`, as its
  // workspace goes.
  Sessions take_workspace(const std::string& workspace_id) {
    Sessions taken;
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      auto next = std::next(it);
      if (it->second->workspace_id() == workspace_id) taken.insert(sessions_.extract(it));
      it = next;
    }
    return taken;
  }

 protected:
  ~SessionRegistry() = default;

  // Under one lock: drops the sessions `stale` picks, then, when fewer than
  // `limit` remain, registers under `id` what `make` builds (a session
  // pointer or a failure text); else fails with `full_text`.
  template <typename Stale, typename Make>
  std::expected<void, std::string> admit(const std::string& id, std::size_t limit, std::string_view full_text,
                                         Stale stale, Make make) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto& entry) { return stale(*entry.second); });
    if (sessions_.size() >= limit) return std::unexpected(std::string(full_text));
    std::expected<std::shared_ptr<Session>, std::string> session = make();
    if (!session) return std::unexpected(std::move(session.error()));
    sessions_.emplace(id, std::move(*session));
    return {};
  }

  // Shutdown: empties the registry and hands over what it held.
  Sessions take_all() {
    Sessions taken;
    std::lock_guard lock(mutex_);
    taken.swap(sessions_);
    return taken;
  }

 private:
  mutable std::mutex mutex_;
  Sessions sessions_;
};

}  // namespace brindlemoor::files
