#include "support/threads/thread_name.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace brindlemoor::support {

void name_current_thread(std::string_view name) {
  constexpr std::size_t max_name_bytes = 15;
  const std::string cut(name.substr(0, std::min(name.size(), max_name_bytes)));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace brindlemoor::support
