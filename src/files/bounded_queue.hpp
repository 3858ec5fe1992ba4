#pragma once

#include "support/threads/bounded_queue.hpp"

namespace brindlemoor::files {

using support::BoundedQueue;

}  // namespace brindlemoor::files
