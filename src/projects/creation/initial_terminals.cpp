#include "projects/creation/initial_terminals.hpp"

#include <algorithm>
#include <map>

#include "projects/project_errors.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

using workspaces::TerminalProfile;

namespace {

constexpr std::size_t max_profile_id_chars = 120;
constexpr std::size_t max_model_chars = 400;
constexpr std::size_t max_effort_chars = 32;

// The byte length of the UTF-8 sequence that `lead` begins; 1 for a byte
// that begins none, which the white space test then sees as not white.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

bool holds_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto length = std::min(utf8_sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    if (support::trim_white_space(text.substr(at, length)).empty()) return true;
    at += length;
  }
  return false;
}

bool is_effort_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The trimmed text, when it is not empty and holds at most `max_chars` characters.
std::optional<std::string> trimmed_within(std::string_view text, std::size_t max_chars) {
  const auto trimmed = support::trim_white_space(text);
  if (trimmed.empty() || support::count_chars(trimmed) > max_chars) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> checked_model(std::string_view model) {
  auto trimmed = trimmed_within(model, max_model_chars);
  if (!trimmed || holds_white_space(*trimmed)) return std::nullopt;
  return trimmed;
}

std::optional<std::string> checked_effort(std::string_view effort) {
  auto trimmed = trimmed_within(effort, max_effort_chars);
  if (!trimmed || !std::all_of(trimmed->begin(), trimmed->end(), is_effort_character)) return std::nullopt;
  return trimmed;
}

}  // namespace

const support::RecordReader<TerminalSelection>& record_reader(support::Tag<TerminalSelection>) {
  using R = TerminalSelection;
  static const support::RecordReader<R> reader(
      "TerminalSelection", support::UnknownKeys::ignore,
      {support::field("profileId", &R::profile_id), support::trailing_field("model", &R::model),
       support::trailing_field("effort", &R::effort)});
  return reader;
}

std::expected<void, std::string> read_terminal_selections(const nlohmann::json& value,
                                                          std::vector<TerminalSelection>& out) {
  if (!value.is_array()) return std::unexpected(support::invalid_type(value, "a sequence"));
  std::vector<TerminalSelection> selections;
  selections.reserve(value.size());
  for (const auto& entry : value) {
    if (entry.is_string()) {
      selections.push_back({entry.get<std::string>(), std::nullopt, std::nullopt});
      continue;
    }
    auto selection = record_reader(support::Tag<TerminalSelection>{}).read(entry);
    if (!selection)
      return std::unexpected(std::string("data did not match any variant of untagged enum TerminalSelection"));
    selections.push_back(std::move(*selection));
  }
  out = std::move(selections);
  return {};
}

std::expected<std::vector<TerminalProfileEntry>, ipc::CommandError> validate_terminal_selections(
    const std::vector<TerminalSelection>& selections) {
  std::vector<TerminalProfileEntry> entries;
  for (const auto& selection : selections) {
    const bool described = std::any_of(entries.begin(), entries.end(), [&](const TerminalProfileEntry& e) {
      return e.identifier == selection.profile_id;
    });
    if (described) continue;
    auto entry = describe_terminal_profile(selection.profile_id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::expected<workspaces::AgentPermissionMode, ipc::CommandError> check_permission_mode(
    const std::optional<std::string>& mode) {
  if (!mode || *mode == "standard") return workspaces::AgentPermissionMode::standard;
  if (*mode == "yolo") return workspaces::AgentPermissionMode::yolo;
  return std::unexpected(workspaces::errors::invalid_workspace_request());
}

std::expected<std::vector<TerminalProfile>, ipc::CommandError> build_initial_terminals(
    const std::vector<TerminalSelection>& selections, const std::vector<TerminalProfileEntry>& entries,
    workspaces::AgentPermissionMode permission_mode) {
  std::vector<TerminalProfile> terminals;
  std::map<std::string, std::size_t> selected_so_far;
  for (const auto& selection : selections) {
    const auto invalid = [] { return std::unexpected(workspaces::errors::invalid_workspace_request()); };
    auto profile_id = trimmed_within(selection.profile_id, max_profile_id_chars);
    if (!profile_id) return invalid();
    std::optional<std::string> model;
    if (selection.model && !(model = checked_model(*selection.model))) return invalid();
    std::optional<std::string> effort;
    if (selection.effort && !(effort = checked_effort(*selection.effort))) return invalid();

    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TerminalProfileEntry& e) {
      return e.identifier == *profile_id && e.available;
    });
    if (entry == entries.end()) return std::unexpected(errors::terminal_profile_unavailable());

    const auto number = ++selected_so_far[*profile_id];
    TerminalProfile terminal;
    terminal.id = support::new_uuid_text();
    terminal.kind = entry->kind;
    terminal.name = entry->name + " " + std::to_string(number);
    terminal.permission_mode = permission_mode;
    terminal.profile_id = std::move(*profile_id);
    terminal.model = std::move(model);
    terminal.effort = std::move(effort);
    terminals.push_back(std::move(terminal));
  }
  return terminals;
}

}  // namespace brindlemoor::projects
