#pragma once
// Handing one failed Kilnmark check back to the run's agent: the run and the
// check must qualify, the verification turns stale first when the worktree
// has moved on, and the agent is sent a fixed repair request with the
// check's command, exit code and the tail of its output, as a reply to the
// run. Dependency preparation is never the agent's to repair.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/run_records.hpp"

namespace brindlemoor::runs {

// The output kept for the agent, in bytes.
inline constexpr std::size_t kilnmark_repair_output_bytes = 3000;

// The text whole up to 3000 bytes; else its end from byte length - 3000,
// moved forward past UTF-8 continuation bytes to a character's start.
std::string_view keep_text_tail(std::string_view text);

// The decimal exit code, or "unavailable".
std::string text_or_unavailable(std::optional<std::int64_t> exit_code);

// The verification's first check with exactly this id, in stored order.
const KilnmarkCheckResult* find_verification_check(const std::optional<KilnmarkVerification>& verification,
                                                   std::string_view check_id);

// The thirteen lines the agent is sent, joined by line feeds.
std::string build_kilnmark_repair_prompt(const KilnmarkCheckResult& check);

// A UUID run id and a check id of 1 to 80 ASCII letters, digits, "_" and
// "-" (else INVALID_ARGUMENT); a stopped, uncleaned run (else INVALID_STATE)
// whose verification, once marked stale where due, holds the check as
// failed (else INVALID_STATE); "dependencies" is MANUAL_REVIEW_REQUIRED.
// Then answers as the reply of the repair request to the run does.
std::expected<std::string, ipc::CommandError> repair_failed_kilnmark_check(const core::ApplicationState& state,
                                                                           std::string_view run_id,
                                                                           std::string_view check_id);

}  // namespace brindlemoor::runs
