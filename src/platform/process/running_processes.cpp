#include "platform/process/running_processes.hpp"

#include "platform/process/unique_fd.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// The whole of a /proc file of the process; empty once it has ended or
// when it may not be read.
std::string read_proc_file(pid_t pid, const char* name) {
  const UniqueFd file(::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!file.valid()) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The ids of one children file: blank-separated numbers. One read holds
// them all, so that the list is taken at once rather than in pieces between
// which a child may end and shift the rest.
void append_children(const std::string& path, std::vector<pid_t>& children) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return;
  std::string text(4096, '\0');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled == text.size()) text.resize(text.size() * 2);
  }
  std::string_view rest(text.data(), filled);
  while (!rest.empty()) {
    const auto end = std::min(rest.find_first_of(" \n"), rest.size());
    if (const auto pid = pid_of_entry(rest.substr(0, end))) children.push_back(*pid);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

// Whether `wanted` stands whole in a command line: between NULs, as the
// arguments were given, or between blanks, as a process that rewrote its
// command line into one title shows them (Chromium's helper processes do).
bool has_argument(std::string_view command_line, std::string_view wanted) {
  const auto apart = [](char c) { return c == '\0' || c == ' '; };
  for (auto at = command_line.find(wanted); at != std::string_view::npos; at = command_line.find(wanted, at + 1)) {
    const std::size_t end = at + wanted.size();
    if ((at == 0 || apart(command_line[at - 1])) && (end == command_line.size() || apart(command_line[end]))) {
      return true;
    }
  }
  return false;
}

// Skips one blank and reads the number after it.
template <typename Number>
bool take_field(std::string_view& rest, Number& field) {
  if (rest.empty() || rest.front() != ' ') return false;
  rest.remove_prefix(1);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), field);
  if (error != std::errc{}) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return true;
}

// Skips one blank and the word after it.
bool skip_field(std::string_view& rest) {
  if (rest.empty() || rest.front() != ' ') return false;
  rest.remove_prefix(1);
  rest.remove_prefix(std::min(rest.find(' '), rest.size()));
  return true;
}

std::optional<ListedProcess> parse_stat(pid_t pid, std::string_view stat) {
  // "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itrealvalue
  // starttime ...": the name may hold anything, ")" included.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string_view::npos || name_end + 2 >= stat.size()) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 2);
  ListedProcess process;
  process.pid = pid;
  const char state = rest.front();
  process.live = state != 'Z' && state != 'X' && state != 'x';
  rest.remove_prefix(1);
  pid_t group = 0;
  if (!take_field(rest, process.parent) || !take_field(rest, group) || !take_field(rest, process.session)) {
    return std::nullopt;
  }
  // tty to itrealvalue: 15 fields before the start time.
  for (int skipped = 0; skipped < 15; ++skipped) {
    if (!skip_field(rest)) return std::nullopt;
  }
  if (!take_field(rest, process.start_time)) return std::nullopt;
  return process;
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
    if (has_argument(read_proc_file(pid, "cmdline"), argument)) return true;
  }
  return false;
}

std::vector<bool> held_open_by_own_processes(std::span<const FileIdentity> files) {
  std::vector<bool> held(files.size(), false);
  if (files.empty()) return held;
  const uid_t user = ::getuid();
  for (const pid_t pid : listed_process_ids()) {
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat owner {};
    if (::stat(process.c_str(), &owner) != 0 || owner.st_uid != user) continue;
    const std::string descriptors = process + "/fd";
    DIR* listing = ::opendir(descriptors.c_str());
    // Ended meanwhile, or not ours to look into after all.
    if (listing == nullptr) continue;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      // Through the link to what the descriptor holds; one closed meanwhile is passed over.
      struct stat open_file {};
      if (::fstatat(::dirfd(listing), entry->d_name, &open_file, 0) != 0) continue;
      const FileIdentity identity{open_file.st_dev, open_file.st_ino};
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == identity) held[i] = true;
      }
    }
    ::closedir(listing);
  }
  return held;
}

std::optional<ListedProcess> read_listed_process(pid_t pid) { return parse_stat(pid, read_proc_file(pid, "stat")); }

std::vector<ListedProcess> list_processes() {
  std::vector<ListedProcess> processes;
  for (const pid_t pid : listed_process_ids()) {
    if (auto process = read_listed_process(pid)) processes.push_back(*process);
  }
  return processes;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* listing = ::opendir(tasks.c_str());
  if (listing == nullptr) return children;
  while (const dirent* entry = ::readdir(listing)) {
    if (pid_of_entry(entry->d_name)) append_children(tasks + "/" + entry->d_name + "/children", children);
  }
  ::closedir(listing);
  return children;
}

std::vector<pid_t> children_of_main_thread() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  append_children("/proc/" + std::to_string(self) + "/task/" + std::to_string(self) + "/children", children);
  return children;
}

std::optional<std::string> environment_value(pid_t pid, std::string_view variable) {
  const std::string environment = read_proc_file(pid, "environ");
  std::string_view entries = environment;
  while (!entries.empty()) {
    const auto end = entries.find('\0');
    const std::string_view entry = entries.substr(0, end);
    if (entry.size() > variable.size() && entry.starts_with(variable) && entry[variable.size()] == '=') {
      return std::string(entry.substr(variable.size() + 1));
    }
    if (end == std::string_view::npos) return std::nullopt;
    entries.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace brindlemoor::platform
