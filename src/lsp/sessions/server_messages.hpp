#pragma once
// What a server sends its session, as the session's lock holder takes it:
// the answers the peer holds for running feature rows, the diagnostics the
// peer handed on, queued for the editor, and what the stream threads said of
// the server's end. The peer itself answers the server's requests.

#include "lsp/sessions/language_server_session.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

// Applies every message already waiting on the inbound channel, and the
// answers the peer holds for running feature rows; never waits.
void pump_language_server_messages(LanguageServerSession& session);

// Applies one message of the server handed on whole: its diagnostics.
void handle_language_server_message(LanguageServerSession& session, const nlohmann::json& message);

// Applies a standard-error text, an exit or a failure of the stream threads.
void handle_language_server_stream_event(LanguageServerSession& session, LspReaderMessage message);

// The text a failed call of the session is shown with: the server's message,
// cut, else `fallback`.
std::string lsp_call_error_text(const jsonrpc::RpcError& error, std::string_view fallback);

// Every running feature request ends with `text`.
void fail_running_feature_requests(LanguageServerSession& session, std::string_view text);

}  // namespace brindlemoor::lsp
