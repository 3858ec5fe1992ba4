#pragma once
// What the language-server command bodies share: their plain failures, their
// JSON answers and the manager they all reach through the state.

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "lsp/sessions/language_server_session.hpp"

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

inline std::unexpected<ipc::Failure> plain_failure(std::string text) {
  return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(text)});
}

// A body's value as its answer, or its text as a plain failure.
template <class Json>
ipc::CommandOutcome lsp_answer(std::expected<Json, std::string> value) {
  if (!value) return plain_failure(std::move(value.error()));
  return ipc::json_text(*value);
}

// The application's language servers.
inline std::expected<LanguageServerManager*, std::string> language_servers(core::ApplicationState& state) {
  if (!state.language_servers) return std::unexpected(std::string("language server manager is unavailable"));
  return state.language_servers.get();
}

// Polls wait at most 30 seconds.
inline std::expected<void, std::string> check_poll_timeout(std::uint64_t timeout_ms) {
  if (timeout_ms > 30'000) return std::unexpected(std::string("timeout exceeds the 30-second limit"));
  return {};
}

}  // namespace brindlemoor::lsp
