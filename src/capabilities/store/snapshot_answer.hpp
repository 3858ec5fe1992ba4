#pragma once
// How every capability command answers: the whole capability snapshot, or
// one sentence for the user as a JSON string.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::capabilities {

// The snapshot, freshly loaded; its failure as a sentence.
ipc::CommandOutcome capability_snapshot_answer(core::ApplicationState& state);

// The snapshot after a body that succeeded, the body's sentence otherwise.
ipc::CommandOutcome answer_after(core::ApplicationState& state, std::expected<void, std::string> done);

}  // namespace brindlemoor::capabilities
