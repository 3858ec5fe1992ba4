// Process entry: the desktop application, or one of the service programs that
// agents and the application start with an option word. Every service mode
// ends with status 0, whatever happened.

#include "app/desktop_application.hpp"
#include "app/process_mode.hpp"

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace brindlemoor::app;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The modes whose services are not part of this program yet end as a refusal does.
int run_service(const ProcessMode& /*mode*/) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const ProcessMode mode = choose_process_mode(arguments, environment);
  if (std::holds_alternative<DesktopMode>(mode)) return run_desktop_application(std::move(arguments));
  return run_service(mode);
}
