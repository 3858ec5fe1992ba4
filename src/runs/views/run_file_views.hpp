#pragma once
// One file of an agent run for the front end: the diff view gives its
// version at the run's base commit beside the one in the worktree, the file
// view the worktree's version with its metadata and revision. Neither
// changes anything; every failure after the run lookup is the one generic
// OPERATION_FAILED.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent_worktrees/run_worktree.hpp"
#include "core/application_state.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::runs {

struct RunFileView {
  std::string base_content;  // empty when binary or absent
  bool binary = false;       // either side
  std::string language;
  std::string path;         // as requested
  std::string run_content;  // empty when binary or absent
};
const support::RecordReader<RunFileView>& record_reader(support::Tag<RunFileView>);

// The viewer's language id of the last component's extension, ASCII case
// folded; "plaintext" for any other.
std::string_view language_for_file_extension(std::string_view path);

// A run file that must be UTF-8 text: binary content and other bytes are
// refused content.
RunReviewResult<std::string> read_run_text_file(const std::filesystem::path& worktree, std::string_view relative_path);

// A file the run neither changed nor has on either side is refused, so is
// one of a run without base commit or worktree, or cleaned up.
std::expected<RunFileView, ipc::CommandError> get_agent_run_diff(const core::ApplicationState& state,
                                                                 std::string_view run_id, std::string_view path);

std::expected<files::FileContentResponse, ipc::CommandError> get_agent_run_file(const core::ApplicationState& state,
                                                                                std::string_view run_id,
                                                                                std::string_view relative_path);

// The file view of `relative_path` under `worktree`: its UTF-8 text with
// the size and last-write time read after it and the text's revision. Any
// failure is OPERATION_FAILED.
std::expected<files::FileContentResponse, ipc::CommandError> read_run_file_response(
    const std::filesystem::path& worktree, std::string_view relative_path);

// "baseContent", "binary", "language", "path", "runContent", in this order.
nlohmann::ordered_json serialize_run_file_view(const RunFileView& view);

}  // namespace brindlemoor::runs
