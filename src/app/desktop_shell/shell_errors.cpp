#include "app/desktop_shell/shell_errors.hpp"

namespace brindlemoor::app {

ipc::CommandError new_desktop_error(const ShellError& error) {
  return ipc::CommandError{std::string(error.code), std::string(error.sentence)};
}

}  // namespace brindlemoor::app
