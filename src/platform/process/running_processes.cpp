#include "platform/process/running_processes.hpp"

#include "platform/process/unique_fd.hpp"

#include <cctype>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

bool names_a_process(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

// The arguments, each ended by a NUL; empty once the process has ended.
std::string command_line_of(int proc, const char* pid) {
  const UniqueFd file(::openat(proc, (std::string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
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

bool a_live_process_has_argument(std::string_view argument) {
  DIR* listing = ::opendir("/proc");
  if (listing == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    found = names_a_process(entry->d_name) && has_argument(command_line_of(::dirfd(listing), entry->d_name), argument);
  }
  ::closedir(listing);
  return found;
}

}  // namespace brindlemoor::platform
