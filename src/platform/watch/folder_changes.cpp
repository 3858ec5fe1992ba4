#include "platform/watch/folder_changes.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace brindlemoor::platform {

std::expected<FolderChanges, std::string> FolderChanges::watch(const std::filesystem::path& folder, FolderWrites writes,
                                                               std::vector<std::string> ignored) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return std::unexpected(std::string(std::strerror(errno)));
  std::uint32_t changes = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
  changes |= writes == FolderWrites::every_write ? IN_MODIFY : IN_CLOSE_WRITE;
  if (::inotify_add_watch(fd.get(), folder.c_str(), changes | IN_ONLYDIR) < 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return FolderChanges(std::move(fd), std::move(ignored));
}

bool FolderChanges::counts(std::string_view events) const {
  if (ignored_.empty()) return !events.empty();
  std::size_t at = 0;
  while (events.size() - at >= sizeof(inotify_event)) {
    inotify_event event{};
    std::memcpy(&event, events.data() + at, sizeof(event));
    const auto name_bytes = std::min<std::size_t>(event.len, events.size() - at - sizeof(event));
    // The name is padded with NULs to the record's length.
    const std::string_view padded(events.data() + at + sizeof(event), name_bytes);
    const std::string_view name = padded.substr(0, padded.find('\0'));
    at += sizeof(event) + name_bytes;
    // A lost queue or a change to the folder itself names no entry: it counts.
    if (name.empty() || std::ranges::find(ignored_, name) == ignored_.end()) return true;
  }
  return false;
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
    // A whole number of events comes with each read.
    alignas(inotify_event) std::array<char, 4096> events{};
    bool changed = false;
    for (ssize_t got = 0; (got = ::read(fd_.get(), events.data(), events.size())) > 0;) {
      changed = changed || counts(std::string_view(events.data(), static_cast<std::size_t>(got)));
    }
    if (changed) return true;
  }
}

}  // namespace brindlemoor::platform
