#pragma once
// The script every preview page runs at the start of each top-level document:
// it keeps the latest 50 console calls of the levels log, info, warn and error
// (the first 8 arguments of each, as text, and the page clock) in
// `window.__brindlemoorPhase2.console`.

#include <string_view>

namespace brindlemoor::browser {

std::string_view preview_console_capture_script();

// Reads the captured entries, or an empty list on a page without them.
inline constexpr std::string_view preview_console_read_script = "(()=>window.__brindlemoorPhase2?.console||[])()";

}  // namespace brindlemoor::browser
