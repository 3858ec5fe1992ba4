#include "platform/watch/folder_changes.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace brindlemoor::platform {

std::expected<FolderChanges, std::string> FolderChanges::watch(const std::filesystem::path& folder,
                                                               FolderWrites writes) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return std::unexpected(std::string(std::strerror(errno)));
  std::uint32_t changes = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
  if (writes == FolderWrites::every_write) changes |= IN_MODIFY;
  if (::inotify_add_watch(fd.get(), folder.c_str(), changes | IN_ONLYDIR) < 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return FolderChanges(std::move(fd));
}

bool FolderChanges::wait_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
  // A stop request wakes the poll through an event of its own.
  UniqueFd stopped;
  if (stop.stop_possible()) stopped = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  const std::stop_callback wake(stop, [&stopped] {
    if (stopped.valid()) static_cast<void>(::eventfd_write(stopped.get(), 1));
  });
  for (;;) {
    if (stop.stop_requested()) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    std::array<pollfd, 2> ready{{{fd_.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}}};
    const int polled = ::poll(ready.data(), ready.size(), static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0 || ready[0].revents == 0) continue;
    // The events only wake the reader; what changed is read from the folder.
    std::array<char, 4096> events{};
    while (::read(fd_.get(), events.data(), events.size()) > 0) {
    }
    return true;
  }
}

}  // namespace brindlemoor::platform
