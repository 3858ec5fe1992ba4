#pragma once

#include "support/bounded_queue.hpp"

namespace brindlemoor::files {

using support::BoundedQueue;

}  // namespace brindlemoor::files
