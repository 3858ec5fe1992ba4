#pragma once
// The comment threads of one file as stored: listing reads and never moves an
// anchor (the editor re-locates them and writes its verdict back).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "comments/comment_records.hpp"
#include "comments/comment_store.hpp"

namespace brindlemoor::comments {

inline constexpr std::int64_t default_comment_list_limit = 500;

// The file must be readable now, although only its threads are answered;
// the limit (500 when none) must lie in 1..500. Most recently updated first.
CommentResult<std::vector<FileCommentThread>> list_file_comment_threads(const core::ApplicationState& state,
                                                                        std::string_view workspace_id,
                                                                        std::string_view relative_path,
                                                                        std::optional<std::int64_t> limit);

}  // namespace brindlemoor::comments
