#pragma once
// The GitHub issues a team run is mirrored by: slugs, the labels with their
// colours, the titles and bodies, and the marker at the end of each body by
// which later passes recognise the run and the work item of an issue.

#include "teams/team_run_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::github {

struct IssueLabel {
  std::string text;
  std::string colour;  // six hexadecimal digits
};

// ASCII letters lowered and digits kept, every other character "-", runs of
// "-" merged, "-" dropped at both ends, at most 80 characters; may be empty.
std::string slugify_title(std::string_view text);

// "brindlemoor", "team:<slug of the team's name>" and "run:<first 8 of the
// run id>", in that order: the labels of every issue of a run.
std::vector<IssueLabel> team_run_labels(std::string_view team_name, std::string_view run_id);
// "worker:<slug of the member's name>", or of the word worker when the work
// item names no member of the team.
IssueLabel worker_label(const std::optional<std::string>& member_name);

// The first line of the prompt that is not blank, trimmed and cut to 160
// characters; "Brindlemoor agent swarm run" without one.
std::string parent_issue_title(std::string_view prompt);
// The team's name follows the marker, so any "brindlemoor-run:" or
// ";work-item:" in it is dropped: a name cannot speak for the issue.
std::string parent_issue_body(std::string_view prompt, std::string_view run_id, std::string_view team_name);
std::string work_item_issue_body(const teams::TeamPlanWorkItem& item, std::string_view run_id);

// The work item id of the marker the application wrote, which ends the body:
// the text after ";work-item:" past the last "<!-- brindlemoor-run:", up to
// the first white space or ">". Reading the last marker keeps a marker that
// a prompt or a plan put into the body earlier from speaking for the issue.
// None without both pieces, for an empty id, or when the body ends first.
std::optional<std::string> parse_board_issue_marker(std::string_view body);

}  // namespace brindlemoor::github
