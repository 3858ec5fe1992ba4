#include "browser/common/page_ready_script.hpp"

#include <fmt/format.h>

namespace brindlemoor::browser {

std::string page_ready_expression(std::optional<std::pair<double, double>> viewport) {
  const std::string target =
      viewport ? fmt::format("[{}, {}]", viewport->first, viewport->second) : std::string("null");
  return fmt::format(R"JS(new Promise((resolve) => {{
  const target = {};
  const ready = () => document.readyState !== 'loading' &&
    (!target || (Math.abs(window.innerWidth - target[0]) <= 1 && Math.abs(window.innerHeight - target[1]) <= 1));
  const check = () => {{ if (ready()) resolve(document.readyState); }};
  document.addEventListener('readystatechange', check);
  window.addEventListener('resize', check);
  check();
}}))JS",
                     target);
}

bool is_ready_state(const nlohmann::json& value) {
  return value.is_string() && (value == "complete" || value == "interactive");
}

}  // namespace brindlemoor::browser
