// Prints the command reference (docs/commands.md) of this build.

#include "app/command_reference.hpp"

#include <fmt/format.h>

int main() {
  fmt::print("{}", brindlemoor::app::command_reference());
  return 0;
}
