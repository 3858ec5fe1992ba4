#pragma once

#include <system_error>

namespace brindlemoor::platform {

// An errno value as an error code of the generic category.
inline std::error_code errno_code(int value) { return {value, std::generic_category()}; }

}  // namespace brindlemoor::platform
