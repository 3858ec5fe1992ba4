#include "github/common/gh_json.hpp"
#include "github/common/github_host.hpp"
#include "github/pull_requests/pull_requests.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

namespace brindlemoor::github {
namespace {

constexpr std::size_t max_text_chars = 65'536;
constexpr std::array<std::string_view, 5> failing_conclusions = {"FAILURE", "CANCELLED", "TIMED_OUT", "ACTION_REQUIRED",
                                                                 "STARTUP_FAILURE"};

std::string text_or_empty(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Cut to its first 65,536 characters, or `fallback` when gh gave no text.
std::string bounded_text(const nlohmann::json& object, std::string_view key, std::string fallback) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return std::string(support::cut_at_char_count(it->get_ref<const std::string&>(), max_text_chars));
}

bool is_failing(std::string_view conclusion) {
  for (const auto failing : failing_conclusions) {
    if (conclusion == failing) return true;
  }
  return false;
}

PullRequestChecksStatus checks_status(const nlohmann::json& rollup) {
  if (rollup.empty()) return PullRequestChecksStatus::none;
  auto status = PullRequestChecksStatus::success;
  for (const auto& entry : rollup) {
    if (!entry.is_object()) {
      status = PullRequestChecksStatus::pending;
      continue;
    }
    const std::string conclusion = text_or_empty(entry, "conclusion");
    if (is_failing(conclusion)) return PullRequestChecksStatus::failure;
    // Entries that carry only a commit status's `state` stay pending.
    if (text_or_empty(entry, "status") == "COMPLETED" && !conclusion.empty()) continue;
    status = PullRequestChecksStatus::pending;
  }
  return status;
}

}  // namespace

std::optional<PullRequestSummary> pull_request_from_json(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto number_member = element.find("number");
  if (number_member == element.end()) return std::nullopt;
  const auto number = read_int64(*number_member);
  if (!number) return std::nullopt;
  const auto url = element.find("url");
  if (url == element.end() || !url->is_string() ||
      !url->get_ref<const std::string&>().starts_with(github_https_prefix)) {
    return std::nullopt;
  }

  PullRequestSummary summary;
  summary.number = *number;
  summary.url = url->get<std::string>();
  static const nlohmann::json no_rollup = nlohmann::json::array();
  const auto rollup = element.find("statusCheckRollup");
  const nlohmann::json& entries = rollup != element.end() && rollup->is_array() ? *rollup : no_rollup;
  summary.checks_total = entries.size();
  summary.checks_status = checks_status(entries);
  summary.base_ref_name = bounded_text(element, "baseRefName", "");
  summary.head_ref_name = bounded_text(element, "headRefName", "");
  const auto draft = element.find("isDraft");
  summary.is_draft = draft != element.end() && draft->is_boolean() && draft->get<bool>();
  summary.merge_state_status = bounded_text(element, "mergeStateStatus", "UNKNOWN");
  summary.state = bounded_text(element, "state", "UNKNOWN");
  if (std::string decision = text_or_empty(element, "reviewDecision"); !decision.empty()) {
    summary.review_decision = std::move(decision);
  }
  summary.title = bounded_text(element, "title", fmt::format("Pull request #{}", *number));
  return summary;
}

std::expected<std::vector<PullRequestSummary>, GitHubSyncFailure> github_list_pull_requests(
    const std::filesystem::path& folder, std::optional<std::string_view> repository) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::unexpected(GitHubSyncFailure::workspace_unavailable);
  std::vector<std::string> arguments = {
      "pr",
      "list",
      "--limit",
      "50",
      "--json",
      "number,title,state,url,headRefName,baseRefName,isDraft,statusCheckRollup,reviewDecision,mergeStateStatus"};
  if (repository) arguments.insert(arguments.end(), {"--repo", std::string(*repository)});
  auto run = run_github_cli(arguments, folder, pull_request_list_seconds, platform::CancelFlag{});
  if (!run) return std::unexpected(run.error());
  // The runner keeps no more than the limit and says when it dropped some.
  if (run->truncated || run->standard_output.size() > max_pull_request_list_bytes) {
    return std::unexpected(GitHubSyncFailure::unsupported_response);
  }
  const auto list = parse_gh_json(run->standard_output);
  if (!list || !list->is_array()) return std::unexpected(GitHubSyncFailure::unsupported_response);
  std::vector<PullRequestSummary> summaries;
  for (const auto& element : *list) {
    if (auto summary = pull_request_from_json(element)) summaries.push_back(std::move(*summary));
  }
  return summaries;
}

std::span<const std::string_view> enum_names(support::Tag<PullRequestChecksStatus>) {
  static constexpr std::array<std::string_view, 4> names{"success", "failure", "pending", "none"};
  return names;
}

const support::RecordReader<PullRequestSummary>& record_reader(support::Tag<PullRequestSummary>) {
  using R = PullRequestSummary;
  using support::field;
  static const support::RecordReader<R> reader(
      "PullRequestSummary", support::UnknownKeys::ignore,
      {field("baseRefName", &R::base_ref_name), field("checksStatus", &R::checks_status),
       field("checksTotal", &R::checks_total), field("headRefName", &R::head_ref_name), field("isDraft", &R::is_draft),
       field("mergeStateStatus", &R::merge_state_status), field("number", &R::number),
       field("reviewDecision", &R::review_decision), field("state", &R::state), field("title", &R::title),
       field("url", &R::url)});
  return reader;
}

nlohmann::ordered_json serialize_pull_request_summary(const PullRequestSummary& summary) {
  return support::write_record<nlohmann::ordered_json>(summary);
}

}  // namespace brindlemoor::github
