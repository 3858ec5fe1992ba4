#include "app/desktop_shell/ui_scale.hpp"

#include <cmath>

namespace brindlemoor::app {

std::optional<ShellError> check_ui_scale(double factor) {
  if (!std::isfinite(factor) || factor < min_ui_scale || factor > max_ui_scale) {
    return shell_errors::scale_out_of_bounds;
  }
  return std::nullopt;
}

}  // namespace brindlemoor::app
