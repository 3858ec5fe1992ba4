#include "terminals/output/kept_output.hpp"

#include <algorithm>

namespace brindlemoor::terminals {

void KeptOutput::drop_front(std::size_t count) {
  start_ += std::min(count, size());
  if (start_ >= size()) {
    text_.erase(0, start_);
    start_ = 0;
  }
}

}  // namespace brindlemoor::terminals
