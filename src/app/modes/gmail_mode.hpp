#pragma once
// The Gmail service mode: the Gmail bridge run with the credential store the
// desktop application uses, without the database or a window.

#include <optional>
#include <string>
#include <string_view>

#include "app/modes/process_mode.hpp"

namespace brindlemoor::app {

// The line written to standard error before a failed bridge ends.
inline constexpr std::string_view gmail_failure_prefix = "Brindlemoor Gmail MCP: ";

// Serves standard input and output; none after a normal end, else the
// sentence that ended the bridge.
std::optional<std::string> run_gmail_mode(const GmailBridge& bridge);

}  // namespace brindlemoor::app
