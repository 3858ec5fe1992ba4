#include "app/cleanup/run_browser_closing.hpp"

#include "runs/output/run_end_signal.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::app {

void close_run_browsers_at_run_end(const std::shared_ptr<browser::BrowserBroker>& broker,
                                   support::BlockingPool& blocking, runs::AgentRunEndFollowUp and_then) {
  runs::set_agent_run_end_follow_up(
      [weak = std::weak_ptr<browser::BrowserBroker>(broker), &blocking,
       and_then = std::move(and_then)](std::string_view run_id) {
        if (and_then) and_then(run_id);
        // A run's session is named by the run's id.
        const auto session = support::parse_uuid(run_id);
        const auto registry = weak.lock();
        if (!session || !registry || !browser::find_broker_browser_session(*registry, *session)) return;
        blocking.submit({.run = [weak, id = *session] {
          if (const auto held = weak.lock()) static_cast<void>(browser::close_broker_browser_session(*held, id));
        }});
      });
}

void stop_closing_run_browsers() { runs::set_agent_run_end_follow_up({}); }

}  // namespace brindlemoor::app
