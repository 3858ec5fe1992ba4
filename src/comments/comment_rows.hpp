#pragma once
// Reading comment threads and their messages from the database, under the
// caller's lock, every row checked by the record rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comments/comment_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::comments {

// The thread with its messages, or none when no row has the id.
storage::StorageResult<std::optional<FileCommentThread>> load_file_comment_thread_in_transaction(
    storage::Connection& connection, std::string_view thread_id);

// Up to 500 messages in ascending sequence.
storage::StorageResult<std::vector<FileCommentMessage>> load_file_comment_messages(storage::Connection& connection,
                                                                                   std::string_view thread_id);

// The threads of one file, most recently updated first, each with its messages.
storage::StorageResult<std::vector<FileCommentThread>> load_file_comment_threads(storage::Connection& connection,
                                                                                 std::string_view workspace_id,
                                                                                 std::string_view relative_path,
                                                                                 std::int64_t limit);

}  // namespace brindlemoor::comments
