#pragma once
// File comments fail with the sentences of the workspace threads, plus one of
// their own for a write that lost the race to another editor.

#include "ipc/command_error.hpp"
#include "threads/store/thread_errors.hpp"

namespace brindlemoor::comments {

namespace errors = threads::errors;

inline ipc::CommandError comment_conflict() {
  return {"COMMENT_CONFLICT", "The comment changed elsewhere. Reload it and try again."};
}

}  // namespace brindlemoor::comments
