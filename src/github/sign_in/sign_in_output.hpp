#pragma once
// Watches what `gh` prints during a sign-in for the one-time code the user
// types on GitHub's device page. The output stays in the watcher's two
// buffers (16 KiB per stream, the rest dropped) for the life of the run and
// goes nowhere else; only the code reaches the sign-in state.

#include "github/sign_in/sign_in_state.hpp"
#include "platform/process/captured_process.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::github {

inline constexpr std::size_t sign_in_output_cap = 16'384;

// The first code in `text`: on a line that holds "one-time code" in any
// letter case, the first word (a run of ASCII letters, digits and "-") of
// four capital letters or digits, "-" and four more.
std::optional<std::string> find_one_time_code(std::string_view text);

// An output sink for the runner that stores the first code of either stream
// in `state`, which must outlive the run.
platform::OutputSink watch_sign_in_output(GitHubSignInState& state);

}  // namespace brindlemoor::github
