#pragma once
// Hands a path or a web address to the system's default handler and returns
// once it has been handed over, without waiting for the program that opens it.

#include "platform/desktop/desktop_error.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::platform {

class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // `target` is passed on as one argument, exactly as given; callers check it first.
  virtual std::expected<void, DesktopError> open(std::string_view target) = 0;
};

}  // namespace brindlemoor::platform
