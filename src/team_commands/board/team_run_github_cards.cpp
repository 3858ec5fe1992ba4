#include "team_commands/board/team_run_github_cards.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "agent_worktrees/agent_command_checks.hpp"
#include "github/projects/team_board_github.hpp"
#include "github/projects/team_issue_texts.hpp"
#include "support/text/time_text.hpp"
#include "teams/stored_team_runs.hpp"
#include "workspaces/team_boards/team_board_store.hpp"

namespace brindlemoor::team_commands {
namespace {

using workspaces::TeamBoardColumn;
using workspaces::TeamBoardItem;

constexpr const char* github_cards_thread_name = "bm-team-gh";

// Any step that fails; why is not kept, since only one sentence is recorded.
struct CardsFailed {};
template <class T>
using Step = std::expected<T, CardsFailed>;

template <class T, class E>
Step<T> as_step(std::expected<T, E> result) {
  if (!result) return std::unexpected(CardsFailed{});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// One issue to create and store as a card.
struct CardIssue {
  std::string title;
  std::string body;
  std::vector<github::IssueLabel> labels;
  TeamBoardColumn column = TeamBoardColumn::backlog;
  std::optional<std::string> assignee;
};

struct CardPass {
  const teams::TeamRunSummary& run;
  const github::TeamBoardContext& context;
  std::filesystem::path folder;
  std::string created_at;
};

Step<void> create_labels(const CardPass& pass, const std::vector<github::IssueLabel>& labels) {
  for (const auto& label : labels) {
    auto created = as_step(github::github_create_label(pass.folder, pass.context.repository, label.text, label.colour));
    if (!created) return created;
  }
  return {};
}

Step<TeamBoardItem> create_card(const CardPass& pass, const CardIssue& issue) {
  std::vector<std::string> label_texts;
  for (const auto& label : issue.labels) label_texts.push_back(label.text);
  auto created =
      as_step(github::github_create_issue(pass.folder, pass.context.repository, issue.title, issue.body, label_texts));
  if (!created) return std::unexpected(created.error());
  auto item_id = as_step(github::github_add_project_item(pass.folder, pass.context, created->url));
  if (!item_id) return std::unexpected(item_id.error());
  if (auto moved = as_step(github::github_project_set_item_status(pass.folder, pass.context, *item_id, issue.column));
      !moved) {
    return std::unexpected(moved.error());
  }
  return TeamBoardItem{.assignee = issue.assignee,
                       .body = issue.body,
                       .column = issue.column,
                       .github_updated_at = pass.created_at,
                       .id = std::move(*item_id),
                       .issue_number = created->number,
                       .labels = std::move(label_texts),
                       .pending_sync = false,
                       .repository = pass.context.repository,
                       .run_id = pass.run.id,
                       .source = workspaces::TeamBoardItemSource::brindlemoor,
                       .team_id = pass.run.team.id,
                       .title = issue.title,
                       .url = std::move(created->url)};
}

// Whether the board already holds the run's card for `work_item` (none: the
// parent card).
bool board_holds(const std::vector<TeamBoardItem>& board, const std::string& run_id,
                 const std::optional<std::string>& work_item) {
  return std::ranges::any_of(board, [&](const TeamBoardItem& item) {
    return item.run_id == run_id && github::parse_board_issue_marker(item.body) == work_item;
  });
}

std::optional<std::string> member_name(const teams::TeamSummary& team, const std::string& member_id) {
  for (const auto& member : team.members) {
    if (member.id == member_id) return member.name;
  }
  return std::nullopt;
}

Step<void> create_cards(const core::ApplicationState& state, const teams::TeamRunSummary& run) {
  if (!run.plan) return std::unexpected(CardsFailed{});
  auto context = as_step(github::build_team_board_context(run.team));
  if (!context) return std::unexpected(context.error());
  auto workspace = as_step(runs::resolve_agent_workspace(*state.database, run.workspace_id));
  if (!workspace) return std::unexpected(workspace.error());
  CardPass pass{run, *context, workspace->path, {}};
  const auto run_labels = github::team_run_labels(run.team.name, run.id);
  if (auto created = create_labels(pass, run_labels); !created) return created;
  auto board = as_step(workspaces::load_team_board_items(*state.database, run.team.id));
  if (!board) return std::unexpected(board.error());
  pass.created_at = support::now_rfc3339();

  std::vector<TeamBoardItem> cards;
  if (!board_holds(board->items, run.id, std::nullopt)) {
    auto card = create_card(pass, {.title = github::parent_issue_title(run.prompt),
                                   .body = github::parent_issue_body(run.prompt, run.id, run.team.name),
                                   .labels = run_labels,
                                   .column = TeamBoardColumn::in_progress,
                                   .assignee = std::nullopt});
    if (!card) return std::unexpected(card.error());
    cards.push_back(std::move(*card));
  }
  for (const auto& item : run.plan->items) {
    if (board_holds(board->items, run.id, item.id)) continue;
    const auto assignee = member_name(run.team, item.assignee_member_id);
    const auto worker = github::worker_label(assignee);
    if (auto created = create_labels(pass, {worker}); !created) return created;
    auto labels = run_labels;
    labels.push_back(worker);
    auto card = create_card(pass, {.title = item.title,
                                   .body = github::work_item_issue_body(item, run.id),
                                   .labels = std::move(labels),
                                   .column = TeamBoardColumn::ready,
                                   .assignee = assignee});
    if (!card) return std::unexpected(card.error());
    cards.push_back(std::move(*card));
  }
  auto items = std::move(board->items);
  std::ranges::move(cards, std::back_inserter(items));
  return as_step(workspaces::replace_team_board_items(*state.database, run.team.id, items));
}

// The failure path: the sentence goes on the board of the run's frozen team,
// provided the run can still be read; a write that fails is let go.
void record_cards_failure(const core::ApplicationState& state, const std::string& run_id) {
  auto run = teams::load_team_run_record(*state.database, run_id);
  if (!run || !*run) return;
  static_cast<void>(workspaces::team_board_sync_state(
      *state.database, (*run)->team.id, workspaces::BoardErrorChange::set(std::string(github_cards_failed_text)),
      false));
}

}  // namespace

void create_team_run_github_cards(const core::ApplicationState& state, const std::string& run_id) {
  try {
    auto run = teams::load_team_run_record(*state.database, run_id);
    if (run && *run && create_cards(state, **run)) return;
    record_cards_failure(state, run_id);
  } catch (...) {
    // A fault on the way is one more failure of the pass; nothing escapes the thread.
    try {
      record_cards_failure(state, run_id);
    } catch (...) {
    }
  }
}

void start_team_run_github_cards_thread(const core::ApplicationState& state, const std::string& run_id) {
  static_cast<void>(state.running_team_runs->start_thread(
      github_cards_thread_name, [state, run_id](std::stop_token) { create_team_run_github_cards(state, run_id); }));
}

}  // namespace brindlemoor::team_commands
