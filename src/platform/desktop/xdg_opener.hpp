#pragma once
// The opener through `xdg-open`, started detached with the target as its one
// argument. xdg-open either returns at once, with its verdict, or (without a
// desktop environment) stays with the program it started; after a short
// grace it is taken as handed over and left running.

#include "platform/desktop/program_environment.hpp"
#include "platform/desktop/system_opener.hpp"

namespace brindlemoor::platform {

class XdgOpener final : public SystemOpener {
 public:
  explicit XdgOpener(ProgramEnvironment environment = {}) : environment_(std::move(environment)) {}

  std::expected<void, DesktopError> open(std::string_view target) override;

 private:
  ProgramEnvironment environment_;
};

}  // namespace brindlemoor::platform
