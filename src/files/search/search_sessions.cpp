#include "files/search/search_sessions.hpp"

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

namespace brindlemoor::files {

using support::field;
using support::RecordReader;
using support::UnknownKeys;

const RecordReader<StartWorkspaceSearchRequest>& record_reader(support::Tag<StartWorkspaceSearchRequest>) {
  using R = StartWorkspaceSearchRequest;
  static const RecordReader<R> reader(
      "StartWorkspaceSearchRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("query", &R::query), field("mode", &R::mode)});
  return reader;
}

const RecordReader<PollWorkspaceSearchRequest>& record_reader(support::Tag<PollWorkspaceSearchRequest>) {
  using R = PollWorkspaceSearchRequest;
  static const RecordReader<R> reader("PollWorkspaceSearchRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("searchId", &R::search_id),
                                       field("timeoutMs", &R::timeout_ms), field("pageSize", &R::page_size)});
  return reader;
}

const RecordReader<CancelWorkspaceSearchRequest>& record_reader(support::Tag<CancelWorkspaceSearchRequest>) {
  using R = CancelWorkspaceSearchRequest;
  static const RecordReader<R> reader("CancelWorkspaceSearchRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("searchId", &R::search_id)});
  return reader;
}

namespace {

constexpr std::uint64_t longest_wait_ms = 30000;

// Waits while the queue is full, so a search nobody collects costs no memory
// beyond the queue; gives up when cancelled or when nobody will collect. A
// cancel closes the queue, which ends the wait.
bool send_search_match(WorkspaceSearchMatch match, SearchWorkerState& state) {
  if (state.cancel_requested) return false;
  return state.queue.push(std::move(match)) == BoundedQueue<WorkspaceSearchMatch>::Offer::placed;
}

SearchStatus search_and_send(const WorkspaceRoot& root, const SearchQuery& query, SearchWorkerState& state) {
  const bool streams = query.mode == SearchMode::content;
  std::vector<WorkspaceSearchMatch> kept;
  WalkHooks hooks{[&state] { return state.cancel_requested.load(); },
                  [&](WorkspaceSearchMatch&& match) {
                    if (streams) return send_search_match(std::move(match), state);
                    kept.push_back(std::move(match));
                    return true;
                  }};
  auto end = walk_workspace(root, query, hooks);
  if (!end) return SearchStatus::error;
  if (*end == WalkEnd::cancelled) return SearchStatus::cancelled;
  bool truncated = *end == WalkEnd::limited;
  if (!streams) {
    truncated = order_and_cut_matches(query, kept) || truncated;
    for (auto& match : kept) {
      if (state.cancel_requested || !send_search_match(std::move(match), state)) return SearchStatus::cancelled;
    }
  }
  if (state.cancel_requested) return SearchStatus::cancelled;
  if (truncated) state.truncated = true;
  return SearchStatus::completed;
}

void run_search_worker(const WorkspaceRoot& root, const SearchQuery& query, SearchWorkerState& state) {
  SearchStatus status = SearchStatus::error;
  try {
    status = search_and_send(root, query, state);
  } catch (...) {
    // Memory ran out or a library threw: the search failed, the matches
    // already handed over can still be collected.
  }
  {
    std::lock_guard lock(state.status_mutex);
    state.status = status;
  }
  state.queue.close_sending();
}

// Every worker is asked to stop before any is waited for.
void cancel_then_join(const WorkspaceSearchRegistry::Sessions& taken) {
  for (const auto& [id, session] : taken) session->request_cancel();
  for (const auto& [id, session] : taken) session->join_worker();
}

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<SearchStatus>) {
  static constexpr std::array<std::string_view, 4> names{"running", "completed", "cancelled", "error"};
  return names;
}

const support::RecordReader<WorkspaceSearchPage>& record_reader(support::Tag<WorkspaceSearchPage>) {
  using R = WorkspaceSearchPage;
  using support::field;
  static const support::RecordReader<R> reader(
      "WorkspaceSearchPage", support::UnknownKeys::ignore,
      {field("results", &R::results), field("status", &R::status), field("done", &R::done),
       support::derived_field<R>("error",
                                 [](const R& page) {
                                   return page.status == SearchStatus::error
                                              ? std::optional<std::string>("workspace search failed")
                                              : std::nullopt;
                                 }),
       field("truncated", &R::truncated)});
  return reader;
}

nlohmann::ordered_json to_json(const WorkspaceSearchPage& page) {
  return support::write_record<nlohmann::ordered_json>(page);
}

WorkspaceSearchSession::~WorkspaceSearchSession() { cancel_and_join_worker(); }

void WorkspaceSearchSession::set_worker(support::OwnedThread worker) {
  std::lock_guard lock(worker_mutex_);
  worker_ = std::move(worker);
}

void WorkspaceSearchSession::join_worker() {
  support::OwnedThread worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker = std::move(worker_);
  }
  worker.join();
}

void WorkspaceSearchSession::request_cancel() {
  {
    std::lock_guard lock(worker_mutex_);
    worker_.request_stop();
  }
  // Also for a worker that another caller already took to join.
  state_->cancel();
}

void WorkspaceSearchSession::cancel_and_join_worker() {
  request_cancel();
  join_worker();
}

WorkspaceSearchPage WorkspaceSearchSession::receive_page(std::uint64_t timeout_ms, std::size_t page_size) {
  std::lock_guard page(page_mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  WorkspaceSearchPage result;
  for (std::size_t i = 0; i < page_size; ++i) {
    std::optional<WorkspaceSearchMatch> match = std::exchange(held_match_, std::nullopt);
    if (!match) match = i == 0 ? state_->queue.pop_until(deadline).item : state_->queue.try_pop();
    if (!match) break;
    result.results.push_back(std::move(*match));
  }
  // The worker sets its status only after its last match is queued, so a
  // status read before this last look cannot hide a match.
  result.status = state_->read_status();
  held_match_ = state_->queue.try_pop();
  result.done = result.status != SearchStatus::running && !held_match_;
  result.truncated = state_->truncated;
  return result;
}

std::expected<std::string, std::string> WorkspaceSearchRegistry::start(std::string workspace_id, WorkspaceRoot root,
                                                                       SearchQuery query) {
  const auto never_collected = [](WorkspaceSearchSession& session) {
    return !session.polled() && session.worker_state().read_status() != SearchStatus::running;
  };
  std::string id = support::new_uuid_text();
  auto start_worker = [&]() -> std::expected<std::shared_ptr<WorkspaceSearchSession>, std::string> {
    auto worker_state = std::make_shared<SearchWorkerState>();
    auto session = std::make_shared<WorkspaceSearchSession>(std::move(workspace_id), worker_state);
    try {
      // Thread names are at most 15 bytes here: a prefix and the id's start.
      std::string thread_name = "bm-srch-" + id.substr(0, 7);
      session->set_worker(support::OwnedThread(
          thread_name, [root = std::move(root), query = std::move(query), worker_state](std::stop_token stop) {
            std::stop_callback on_stop(stop, [&worker_state] { worker_state->cancel(); });
            run_search_worker(root, query, *worker_state);
          }));
    } catch (const std::system_error& error) {
      return std::unexpected("workspace search worker could not start: " + error.code().message());
    }
    return session;
  };
  auto admitted = admit(id, max_sessions, "workspace search session limit reached", never_collected, start_worker);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return id;
}

void WorkspaceSearchRegistry::cancel_all() { cancel_then_join(take_all()); }

void WorkspaceSearchRegistry::cancel_workspace(const std::string& workspace_id) {
  cancel_then_join(take_workspace(workspace_id));
}

std::expected<std::string, std::string> start_workspace_search(const core::ApplicationState& state,
                                                               const StartWorkspaceSearchRequest& request) {
  auto folder = workspaces::workspace_path_for_editor(state, request.workspace_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const std::string_view trimmed = support::trim_white_space(request.query);
  const auto mode = search_mode_from(request.mode);
  if (!mode) return std::unexpected(std::string("search mode is invalid"));
  if (trimmed.size() > search_limits::max_query_bytes || (trimmed.empty() && *mode != SearchMode::files)) {
    return std::unexpected(std::string("search query must be between 1 and 200 bytes, or empty in files mode"));
  }
  if (trimmed.size() == 1 && *mode == SearchMode::content) {
    return std::unexpected(std::string("content search queries must contain at least two bytes"));
  }
  auto root = resolve_workspace_root(*folder);
  if (!root) return std::unexpected(std::string(root.error().message));
  if (!state.searches) return std::unexpected(std::string("workspace search service is unavailable"));
  return state.searches->start(request.workspace_id, std::move(*root), make_search_query(*mode, trimmed));
}

std::expected<WorkspaceSearchPage, std::string> poll_workspace_search(const core::ApplicationState& state,
                                                                      const PollWorkspaceSearchRequest& request) {
  if (auto folder = workspaces::workspace_path_for_editor(state, request.workspace_id); !folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (auto checked = workspaces::check_workspace_id(request.workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto parsed = workspaces::parse_workspace_search_id(request.search_id); !parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  if (!state.searches) return std::unexpected(std::string("workspace search service is unavailable"));
  auto session = state.searches->find(request.search_id);
  if (!session) return std::unexpected(std::string("workspace search was not found"));
  if (session->workspace_id() != request.workspace_id) {
    return std::unexpected(std::string("workspace search does not belong to this workspace"));
  }
  session->mark_polled();
  const std::size_t page_size =
      !request.page_size
          ? search_limits::max_matches
          : static_cast<std::size_t>(std::clamp<std::uint64_t>(*request.page_size, 1, search_limits::max_matches));
  const std::uint64_t timeout = std::min(request.timeout_ms.value_or(0), longest_wait_ms);
  WorkspaceSearchPage page = session->receive_page(timeout, page_size);
  if (page.done) {
    if (auto removed = state.searches->remove(request.search_id)) removed->join_worker();
  }
  return page;
}

std::expected<bool, std::string> cancel_workspace_search(const core::ApplicationState& state,
                                                         const CancelWorkspaceSearchRequest& request) {
  if (auto checked = workspaces::check_workspace_id(request.workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto parsed = workspaces::parse_workspace_search_id(request.search_id); !parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  if (!state.searches) return std::unexpected(std::string("workspace search service is unavailable"));
  auto session = state.searches->remove_owned(request.search_id, request.workspace_id);
  if (!session) return false;
  session->cancel_and_join_worker();
  return true;
}

void cancel_all_workspace_searches(WorkspaceSearchRegistry& registry) { registry.cancel_all(); }

}  // namespace brindlemoor::files
