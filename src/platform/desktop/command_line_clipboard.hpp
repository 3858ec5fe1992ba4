#pragma once
// The clipboard through `wl-copy` on a Wayland session and `xclip` on an X
// session. Both keep a process running after the call to serve the
// selection, so they are started detached; the text reaches them as their
// standard input.

#include "platform/desktop/clipboard.hpp"
#include "platform/desktop/program_environment.hpp"

namespace brindlemoor::platform {

class CommandLineClipboard final : public Clipboard {
 public:
  explicit CommandLineClipboard(ProgramEnvironment environment = {}) : environment_(std::move(environment)) {}

  std::expected<void, DesktopError> write_text(std::string_view text) override;

 private:
  ProgramEnvironment environment_;
};

}  // namespace brindlemoor::platform
