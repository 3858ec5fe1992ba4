#include "personal_agents/runtime/hermes_startup_adapter.hpp"

namespace brindlemoor::personal_agents {
namespace {

// Every hook of Hermes is used only when the installed version offers it; a
// missing one leaves Hermes's own behaviour in place.
constexpr std::string_view adapter = R"PY(
import importlib
import json
import os

EFFORT_UNSUPPORTED = "This Hermes version does not support the selected reasoning effort."
EDIT_TOOLS = ("write_file", "patch", "skill_manage")


def _module(name):
    try:
        return importlib.import_module(name)
    except Exception:
        return None


def _text(value):
    if isinstance(value, str):
        return value
    try:
        return json.dumps(value)
    except Exception:
        return str(value)


def _quiet_model_state():
    server = _module("acp_adapter.server")
    if server is not None and callable(getattr(server, "build_model_state", None)):
        server.build_model_state = lambda *args, **kwargs: None


def _tool_lifecycle():
    server = _module("acp_adapter.server")
    agent_class = getattr(server, "HermesACPAgent", None) if server is not None else None
    wire = getattr(agent_class, "_wire_turn_callbacks", None) if agent_class is not None else None
    events = _module("acp_adapter.events")
    if not callable(wire) or events is None:
        return
    build_start = getattr(events, "build_tool_start", None)
    build_complete = getattr(events, "build_tool_complete", None)
    send_update = getattr(events, "_send_update", None)
    plan_from_todo = getattr(events, "_build_plan_update_from_todo_result", None)
    coerce = getattr(events, "coerce_tool_args", None)
    snapshot = getattr(events, "capture_local_edit_snapshot", None)
    if not (callable(build_start) and callable(build_complete) and callable(send_update)):
        return

    def wired(self, agent, *args, **kwargs):
        result = wire(self, agent, *args, **kwargs)
        if not (hasattr(agent, "tool_start_callback") and hasattr(agent, "tool_complete_callback")):
            return result
        names = {}
        snapshots = {}
        progress = getattr(agent, "tool_progress_callback", None)

        def send(update):
            try:
                send_update(self, update)
            except Exception:
                pass

        def on_start(call_id, name, arguments=None, *rest, **extra):
            names[call_id] = name
            try:
                arguments = coerce(arguments) if callable(coerce) else arguments
            except Exception:
                pass
            if name in EDIT_TOOLS and callable(snapshot):
                try:
                    snapshots[call_id] = snapshot(name, arguments)
                except Exception:
                    snapshots.pop(call_id, None)
            try:
                send(build_start(call_id, name, arguments))
            except Exception:
                pass

        def on_complete(call_id, name=None, result=None, *rest, **extra):
            name = name or names.pop(call_id, None)
            try:
                update = build_complete(call_id, name, _text(result), snapshot=snapshots.pop(call_id, None))
            except TypeError:
                update = build_complete(call_id, name, _text(result))
            except Exception:
                update = None
            if update is not None:
                send(update)
            if name == "todo" and callable(plan_from_todo):
                try:
                    plan = plan_from_todo(result)
                    if plan is not None:
                        send(plan)
                except Exception:
                    pass

        def on_progress(event, *rest, **extra):
            if event in ("tool.started", "tool.completed"):
                return None
            if callable(progress):
                return progress(event, *rest, **extra)
            return None

        agent.tool_start_callback = on_start
        agent.tool_complete_callback = on_complete
        if hasattr(agent, "tool_progress_callback"):
            agent.tool_progress_callback = on_progress
        return result

    agent_class._wire_turn_callbacks = wired


def _page_extraction():
    web_tools = _module("tools.web_tools")
    registry = _module("tools.web_search_registry")
    if web_tools is None or registry is None:
        return
    original = getattr(web_tools, "_get_extract_backend", None)
    configured = getattr(web_tools, "_configured_backend", None)
    get_provider = getattr(registry, "get_provider", None)
    active_extractor = getattr(registry, "get_active_extract_provider", None)
    if not all(callable(hook) for hook in (original, configured, get_provider, active_extractor)):
        return

    def extract_backend(*args, **kwargs):
        chosen = original(*args, **kwargs)
        try:
            ensure = getattr(web_tools, "_ensure_web_plugins_loaded", None)
            if callable(ensure):
                ensure()
            if configured("extract"):
                return chosen
            provider = get_provider(chosen) if isinstance(chosen, str) else None
            supports = getattr(provider, "supports_extract", None) if provider is not None else None
            if provider is None or not callable(supports) or supports():
                return chosen
            replacement = active_extractor()
            if replacement is None:
                return chosen
            return getattr(replacement, "name", replacement)
        except Exception:
            return chosen

    web_tools._get_extract_backend = extract_backend


def _reasoning_effort(effort):
    constants = _module("hermes_constants")
    parse = getattr(constants, "parse_reasoning_effort", None) if constants is not None else None
    if not callable(parse):
        raise RuntimeError(EFFORT_UNSUPPORTED)
    try:
        config = parse(effort)
    except Exception:
        config = None
    if config is None:
        raise RuntimeError(EFFORT_UNSUPPORTED)
    session = _module("acp_adapter.session")
    manager = getattr(session, "SessionManager", None) if session is not None else None
    make_agent = getattr(manager, "_make_agent", None) if manager is not None else None
    if not callable(make_agent):
        return

    def make_with_effort(self, *args, **kwargs):
        agent = make_agent(self, *args, **kwargs)
        try:
            agent.reasoning_config = config
        except Exception:
            pass
        return agent

    manager._make_agent = make_with_effort


def _adjust():
    if os.environ.get("BRINDLEMOOR_CHAT_SESSION") == "1":
        _quiet_model_state()
        _tool_lifecycle()
        _page_extraction()
    effort = os.environ.get("BRINDLEMOOR_REASONING_EFFORT", "")
    if effort:
        _reasoning_effort(effort)


entry = importlib.import_module("acp_adapter.entry")
hermes_load_env = getattr(entry, "_load_env", None)
if callable(hermes_load_env):
    def _load_env(*args, **kwargs):
        loaded = hermes_load_env(*args, **kwargs)
        _adjust()
        return loaded

    entry._load_env = _load_env
else:
    _adjust()
entry.main()
)PY";

}  // namespace

std::string_view hermes_startup_adapter() { return adapter; }

}  // namespace brindlemoor::personal_agents
