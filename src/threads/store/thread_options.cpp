#include "threads/store/thread_options.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/model_ids.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/thread_errors.hpp"
#include "workspaces/records/record_ids.hpp"

namespace brindlemoor::threads {

using agents::AgentKind;

namespace {

bool looks_like_an_option(std::string_view text) { return text.starts_with('-'); }

}  // namespace

std::optional<std::string_view> thread_provider_name(AgentKind kind) {
  if (!agents::agent_adapter_manifest_entry(kind).launch.names_thread_provider) return std::nullopt;
  return agents::agent_kind_id(kind);
}

bool is_thread_model(std::string_view model) {
  return agents::is_agent_model(model) && !workspaces::has_control_character(model) && !looks_like_an_option(model);
}

bool is_thread_effort(std::string_view effort) {
  return agents::is_agent_effort(effort) && !looks_like_an_option(effort);
}

bool validate_optional_thread_text(const std::optional<std::string>& text, std::size_t max_bytes) {
  if (!text) return true;
  const auto trimmed = support::trim_white_space(*text);
  return !trimmed.empty() && trimmed.size() <= max_bytes && !workspaces::has_control_character(*text);
}

bool is_thread_title(std::string_view trimmed) {
  return !trimmed.empty() && support::count_chars(trimmed) <= max_thread_title_chars &&
         !workspaces::has_control_character(trimmed);
}

bool validate_thread_provider_id(const std::optional<std::string>& provider_id) {
  return validate_optional_thread_text(provider_id, max_thread_provider_id_bytes) &&
         !(provider_id && looks_like_an_option(*provider_id));
}

std::expected<void, ipc::CommandError> validate_thread_agent_options(AgentKind kind,
                                                                     const std::optional<std::string>& model,
                                                                     const std::optional<std::string>& effort) {
  const auto refuse = [] { return std::unexpected(errors::invalid_argument()); };
  if ((effort && !is_thread_effort(*effort)) || (model && !is_thread_model(*model))) return refuse();
  // The kinds offered nowhere have the manifest row without an identifier.
  const auto& row = agents::agent_adapter_manifest_entry(kind);
  if (row.id.empty()) return refuse();
  const auto& capabilities = row.capabilities;
  if ((model && !capabilities.model_selection) || (effort && !capabilities.effort_selection)) return refuse();
  return {};
}

}  // namespace brindlemoor::threads
