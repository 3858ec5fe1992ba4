#pragma once
// The environment that the desktop facilities start outside programs with:
// this process's own, with some variables set on top. The facilities also
// read it to see which display and session the programs would reach.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

struct ProgramEnvironment {
  // A later pair of the same name wins over an earlier one and over this process's value.
  std::vector<std::pair<std::string, std::string>> overrides;

  // The variable's value; none when it is unset or empty.
  std::optional<std::string> get(std::string_view name) const;
};

}  // namespace brindlemoor::platform
