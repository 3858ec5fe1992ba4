#pragma once

#include <cstddef>
#include <string>

namespace brindlemoor::support {

// `count` bytes from the kernel's secure random source.
std::string random_bytes(std::size_t count);

}  // namespace brindlemoor::support
