#pragma once
// The complete list of command names the dispatcher accepts, with what each
// command takes out of its invocation and where its body runs.

#include <cstdint>
#include <span>
#include <string_view>

namespace brindlemoor::ipc {

enum class RunKind : std::uint8_t {
  spawned,        // a task of the runtime; blocking work on the blocking pool
  window_thread,  // the whole body runs inside the dispatch
  // Off the window thread like a spawned command, but the body neither blocks
  // nor touches a window: it answers on the dispatching thread, where a job
  // on the blocking pool only added two thread hops to its round trip.
  immediate,
};

enum class ArgumentKind : std::uint8_t {
  managed,         // a managed object looked up by type; the key only names it in failures
  request_record,  // member `request` read as the entry's request record
  json_value,      // member read as any JSON value
  text,            // member read as a string
  optional_list,   // member read as a list of unsigned 32-bit integers; absent or null is none
  app_handle,      // the application handle of the invocation (cannot fail)
  calling_window,  // the window that sent the invocation
};

struct ArgumentSpec {
  std::string_view key;  // empty for the application handle and the calling window
  ArgumentKind kind;
  std::string_view managed_type;  // for managed arguments: the registered type's name
};

// The distinct argument lists of the catalogue; each names its arguments in order.
enum class ArgumentList : std::uint8_t {
  state_request,                         // state (ApplicationState), request
  request_only,                          // request
  app_request,                           // application handle, request
  window_request,                        // calling window, request
  services_request,                      // services (IntegrationServices), request
  state_integration_request,             // state, services (IntegrationServices), request
  state_thread_services_request,         // state, services (ThreadServices), request
  state_thread_services_broker_request,  // state, services (ThreadServices), broker, request
  state_broker_request,                  // state, broker (BrowserBroker), request
  state_thread_services_key_request,     // state, threadServices (ThreadServices), request
  state_only,                            // state (ApplicationState)
  preview_state_only,                    // state (PreviewState)
  preview_state_request,                 // state (PreviewState), request
  browser_manager_request,               // state (BrowserManager), request
  personal_agent_request,                // state, service (PersonalAgentService), request
  voice_request,                         // state, service (VoiceService), request
  personal_agent_browser_preview,        // state, service (PersonalAgentService), browsers (BrowserManager), id
  voice_window,                          // application handle, operation, keys
  diagnostic,                            // probeId, renderer
};

inline constexpr std::string_view any_json_value = "<any JSON value>";

// Whether a command's body is bound yet; a planned one answers as an unknown name.
enum class CommandStatus : std::uint8_t { built, planned };

struct CatalogueEntry {
  std::string_view name;
  int subsystem;           // the subsystem whose body the command runs
  std::string_view owner;  // the src/ folder whose library binds the body
  ArgumentList arguments;
  std::string_view record;  // request record name; any_json_value; empty when no request
  RunKind run;
  CommandStatus status;
};

// All 228 entries, by family and then by owning subsystem.
std::span<const CatalogueEntry> catalogue();

// Exact, byte-for-byte lookup; nullptr for any other name.
const CatalogueEntry* find_catalogue_entry(std::string_view name);

std::span<const ArgumentSpec> argument_specs(ArgumentList list);

}  // namespace brindlemoor::ipc
