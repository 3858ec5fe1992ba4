#include "platform/process/running_processes.hpp"

#include "platform/process/unique_fd.hpp"

#include <charconv>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

// The process id named by a /proc entry, if it is one.
std::optional<pid_t> pid_of_entry(std::string_view name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The arguments, each ended by a NUL; empty once the process has ended.
std::string command_line_of(pid_t pid) {
  const UniqueFd file(::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!file.valid()) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool has_argument(std::string_view command_line, std::string_view argument) {
  while (!command_line.empty()) {
    const auto end = command_line.find('\0');
    if (command_line.substr(0, end) == argument) return true;
    if (end == std::string_view::npos) return false;
    command_line.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::vector<pid_t> listed_process_ids() {
  std::vector<pid_t> ids;
  DIR* listing = ::opendir("/proc");
  if (listing == nullptr) return ids;
  while (const dirent* entry = ::readdir(listing)) {
    if (const auto pid = pid_of_entry(entry->d_name)) ids.push_back(*pid);
  }
  ::closedir(listing);
  return ids;
}

bool a_live_process_has_argument(std::string_view argument) {
  for (const pid_t pid : listed_process_ids()) {
    if (has_argument(command_line_of(pid), argument)) return true;
  }
  return false;
}

}  // namespace brindlemoor::platform
