#pragma once
// What the set-up ended with, whichever way it ended. The window loop
// swallows what its callbacks throw, so a set-up step that threw would leave
// the program running with nothing announced and nobody told.

#include <expected>
#include <functional>
#include <string>

namespace brindlemoor::app {

// The outcome of `set_up`; an exception it throws becomes its failure,
// named by the exception's own text.
std::expected<void, std::string> set_up_outcome(const std::function<std::expected<void, std::string>()>& set_up);

}  // namespace brindlemoor::app
