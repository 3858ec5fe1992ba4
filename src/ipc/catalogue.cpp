#include "ipc/catalogue.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace brindlemoor::ipc {
namespace {

using enum ArgumentKind;

constexpr ArgumentSpec state{"state", managed, "ApplicationState"};
constexpr ArgumentSpec preview_state{"state", managed, "PreviewState"};
constexpr ArgumentSpec browser_state{"state", managed, "BrowserManager"};
constexpr ArgumentSpec integration_services{"services", managed, "IntegrationServices"};
constexpr ArgumentSpec thread_services{"services", managed, "ThreadServices"};
constexpr ArgumentSpec thread_services_key{"threadServices", managed, "ThreadServices"};
constexpr ArgumentSpec broker{"broker", managed, "BrowserBroker"};
constexpr ArgumentSpec personal_agents{"service", managed, "PersonalAgentService"};
constexpr ArgumentSpec voice{"service", managed, "VoiceService"};
constexpr ArgumentSpec browsers{"browsers", managed, "BrowserManager"};
constexpr ArgumentSpec request{"request", request_record, {}};
constexpr ArgumentSpec any_request{"request", json_value, {}};
constexpr ArgumentSpec app{{}, app_handle, {}};
constexpr ArgumentSpec window{{}, calling_window, {}};

constexpr std::array state_request{state, request};
constexpr std::array request_only{request};
constexpr std::array app_request{app, request};
constexpr std::array window_request{window, request};
constexpr std::array services_request{integration_services, request};
constexpr std::array state_integration_request{state, integration_services, request};
constexpr std::array state_thread_services_request{state, thread_services, request};
constexpr std::array state_thread_services_broker_request{state, thread_services, broker, request};
constexpr std::array state_broker_request{state, broker, request};
constexpr std::array state_thread_services_key_request{state, thread_services_key, request};
constexpr std::array state_only{state};
constexpr std::array preview_state_only{preview_state};
constexpr std::array preview_state_request{preview_state, request};
constexpr std::array browser_manager_request{browser_state, request};
constexpr std::array personal_agent_request{state, personal_agents, any_request};
constexpr std::array voice_request{state, voice, any_request};
constexpr std::array personal_agent_browser_preview{state, personal_agents, browsers, ArgumentSpec{"id", text, {}}};
constexpr std::array voice_window{app, ArgumentSpec{"operation", text, {}}, ArgumentSpec{"keys", optional_list, {}}};
constexpr std::array diagnostic{ArgumentSpec{"probeId", text, {}}, ArgumentSpec{"renderer", text, {}}};

}  // namespace

std::span<const ArgumentSpec> argument_specs(ArgumentList list) {
  switch (list) {
    case ArgumentList::state_request:
      return state_request;
    case ArgumentList::request_only:
      return request_only;
    case ArgumentList::app_request:
      return app_request;
    case ArgumentList::window_request:
      return window_request;
    case ArgumentList::services_request:
      return services_request;
    case ArgumentList::state_integration_request:
      return state_integration_request;
    case ArgumentList::state_thread_services_request:
      return state_thread_services_request;
    case ArgumentList::state_thread_services_broker_request:
      return state_thread_services_broker_request;
    case ArgumentList::state_broker_request:
      return state_broker_request;
    case ArgumentList::state_thread_services_key_request:
      return state_thread_services_key_request;
    case ArgumentList::state_only:
      return state_only;
    case ArgumentList::preview_state_only:
      return preview_state_only;
    case ArgumentList::preview_state_request:
      return preview_state_request;
    case ArgumentList::browser_manager_request:
      return browser_manager_request;
    case ArgumentList::personal_agent_request:
      return personal_agent_request;
    case ArgumentList::voice_request:
      return voice_request;
    case ArgumentList::personal_agent_browser_preview:
      return personal_agent_browser_preview;
    case ArgumentList::voice_window:
      return voice_window;
    case ArgumentList::diagnostic:
      return diagnostic;
  }
  return {};
}

const CatalogueEntry* find_catalogue_entry(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CatalogueEntry*> map;
    for (const auto& entry : catalogue()) map.emplace(entry.name, &entry);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace brindlemoor::ipc
