#pragma once
// Small helpers of the language-server tests.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace brindlemoor::testing {

// One Content-Length frame around `body`.
inline std::string frame(std::string_view body) {
  return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
}

}  // namespace brindlemoor::testing
