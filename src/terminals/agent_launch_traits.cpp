#include "terminals/agent_launch_traits.hpp"

namespace brindlemoor::terminals {

AgentLaunchTraits agent_launch_traits(agents::AgentKind kind) {
  using agents::AgentKind;
  switch (kind) {
    case AgentKind::Codex:
      return {"codex", true, true, true};
    case AgentKind::Claude:
      return {"claude", true, true, true};
    case AgentKind::Opencode:
      return {"opencode", true, true, true};
    case AgentKind::Copilot:
      return {"copilot", true, true, false};
    case AgentKind::Goose:
      return {"goose", false, false, false};
    case AgentKind::Cline:
      return {"cline", true, true, true};
    case AgentKind::Amp:
      return {"amp", true, false, false};
    case AgentKind::Cursor:
      return {"cursor-agent", true, true, false};
    case AgentKind::Droid:
      return {"droid", true, true, true};
    case AgentKind::GrokBuild:
      return {"grok", true, true, true};
    case AgentKind::Antigravity:
      return {"agy", true, true, true};
    case AgentKind::Omp:
      return {"omp", false, true, true};
    case AgentKind::CommandCode:
      return {"command-code", true, true, true};
    case AgentKind::Pi:
      return {"pi", false, true, true};
    case AgentKind::Kilo:
      return {"kilo", true, true, false};
    case AgentKind::Gemini:
    case AgentKind::Aider:
    case AgentKind::DeepseekHarness:
      break;
  }
  return {};
}

}  // namespace brindlemoor::terminals
