#pragma once
// The background runner switch: the start-at-log-in entry (which starts the
// program hidden with `--background`), the stored value and the in-memory
// flag, kept in step.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"

namespace brindlemoor::capabilities {

inline constexpr std::string_view startup_add_failed = "Brindlemoor could not be added to startup.";
inline constexpr std::string_view startup_remove_failed = "Brindlemoor could not be removed from startup.";

// Changes the entry first, then the stored value; when the value cannot be
// written the entry is changed back and the flag stays as it was.
std::expected<void, std::string> set_background_runner(core::ApplicationState& state, bool enabled);

}  // namespace brindlemoor::capabilities
