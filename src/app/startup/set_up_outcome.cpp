#include "app/startup/set_up_outcome.hpp"

#include <exception>

namespace brindlemoor::app {

std::expected<void, std::string> set_up_outcome(const std::function<std::expected<void, std::string>()>& set_up) {
  try {
    return set_up();
  } catch (const std::exception& thrown) {
    return std::unexpected(std::string("a step threw: ") + thrown.what());
  } catch (...) {
    return std::unexpected(std::string("a step threw an exception of an unknown kind"));
  }
}

}  // namespace brindlemoor::app
