#include "team_commands/queued_guidance.hpp"

namespace brindlemoor::team_commands {

std::expected<std::optional<ContinuedTurn>, GuidanceFailure> deliver_queued_guidance(const core::ApplicationState&,
                                                                                      const EndedAgentTurn&) {
  return std::optional<ContinuedTurn>();
}

}  // namespace brindlemoor::team_commands
