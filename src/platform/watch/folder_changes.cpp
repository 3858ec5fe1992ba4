#include "platform/watch/folder_changes.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace brindlemoor::platform {

std::expected<FolderChanges, std::string> FolderChanges::watch(const std::filesystem::path& folder) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return std::unexpected(std::string(std::strerror(errno)));
  constexpr std::uint32_t changes = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
  if (::inotify_add_watch(fd.get(), folder.c_str(), changes | IN_ONLYDIR) < 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return FolderChanges(std::move(fd));
}

bool FolderChanges::wait_until(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    // The events only wake the reader; what changed is read from the folder.
    std::array<char, 4096> events{};
    while (::read(fd_.get(), events.data(), events.size()) > 0) {
    }
    return true;
  }
}

}  // namespace brindlemoor::platform
