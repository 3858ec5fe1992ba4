#include "ipc/command_error.hpp"

#include "ipc/command_error_record.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::ipc {
namespace {

// Sentences are ours and valid UTF-8, but a fault in one must never turn an
// answer into an exception.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

const support::RecordReader<CommandError>& record_reader(support::Tag<CommandError>) {
  static const support::RecordReader<CommandError> reader(
      "CommandError", support::UnknownKeys::ignore,
      {support::field("code", &CommandError::code), support::field("message", &CommandError::message)});
  return reader;
}

CommandError to_command_error(const FixedError& error) { return {std::string(error.code), std::string(error.message)}; }

std::string serialize_command_error(const CommandError& error) {
  return dump(support::write_record<nlohmann::ordered_json>(error));
}

std::string failure_json(const Failure& failure) {
  if (const auto* record = std::get_if<CommandError>(&failure)) return serialize_command_error(*record);
  return dump(nlohmann::ordered_json(std::get<PlainFailure>(failure).text));
}

std::string command_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string unmanaged_object_text(std::string_view key, std::string_view command, std::string_view type) {
  return fmt::format("`{}` of command `{}` is not managed: {} must be registered before the command is used", key,
                     command, type);
}

std::string not_window_webview_text(std::string_view command) {
  return fmt::format("command `{}` must be called from a window's own webview", command);
}

std::optional<std::string> error_to_message(const std::expected<void, account::ProductAuthError>& outcome) {
  if (outcome) return std::nullopt;
  return std::string(account::product_auth_error_message(outcome.error()));
}

}  // namespace brindlemoor::ipc
