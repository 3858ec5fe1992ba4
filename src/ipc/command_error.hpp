#pragma once
// How a command fails: a `CommandError` record from its body, or a plain text
// from the command layer before any body runs.

#include "records/product_auth_error.hpp"
#include "support/json/json_text.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brindlemoor::ipc {

// `code` and `message` are fixed texts of the failing site; neither carries
// run-time detail (paths, ids, outside programs' output).
struct CommandError {
  std::string code;
  std::string message;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// A failure declared once as a constant where it is raised: a stable code
// and its one sentence. Each subsystem derives its own kind from it, so that
// overloads still tell the kinds apart.
struct FixedError {
  std::string_view code;
  std::string_view message;

  friend bool operator==(const FixedError&, const FixedError&) = default;
};

CommandError to_command_error(const FixedError& error);

// The codes that every subsystem shares.
namespace codes {
inline constexpr std::string_view invalid_argument = "INVALID_ARGUMENT";
inline constexpr std::string_view invalid_state = "INVALID_STATE";
inline constexpr std::string_view not_found = "NOT_FOUND";
inline constexpr std::string_view storage_busy = "STORAGE_BUSY";
inline constexpr std::string_view storage_failed = "STORAGE_FAILED";
inline constexpr std::string_view storage_data_invalid = "STORAGE_DATA_INVALID";
inline constexpr std::string_view cancelled = "CANCELLED";
inline constexpr std::string_view operation_failed = "OPERATION_FAILED";
inline constexpr std::string_view internal = "INTERNAL";
}  // namespace codes

// A failure of the command layer itself, answered as a JSON string.
struct PlainFailure {
  std::string text;

  friend bool operator==(const PlainFailure&, const PlainFailure&) = default;
};

using Failure = std::variant<CommandError, PlainFailure>;

// {"code":…,"message":…}, exactly these two members in this order.
std::string serialize_command_error(const CommandError& error);

// The failure value as compact JSON: an object for a record, a string for a plain text.
std::string failure_json(const Failure& failure);

// The plain texts of the command layer.
std::string command_not_found_text(std::string_view command);
using support::invalid_args_text;
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string unmanaged_object_text(std::string_view key, std::string_view command, std::string_view type);
std::string not_window_webview_text(std::string_view command);

// The sentence of a failed credential write or delete, for the integrations
// that put it into their own failure result; none on success.
std::optional<std::string> error_to_message(const std::expected<void, account::ProductAuthError>& outcome);

}  // namespace brindlemoor::ipc
