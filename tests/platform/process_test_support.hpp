#pragma once
// Helpers for tests that start real processes: finding the processes a test
// started by a marker in their environment, and changing this process's
// environment for the length of a test.

#include "platform/process/orphan_reaper.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace brindlemoor::testing {

// A marker text unique to this test process and call.
inline std::string unique_marker(const std::string& label) {
  static int counter = 0;
  return label + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A /proc file of a process that ends while it is read reads as empty: the
// scans below walk every process of the machine, some of which end meanwhile.
inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  try {
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// Live processes (zombies aside) whose environment holds BM_TEST_MARK=<marker>.
inline std::vector<pid_t> processes_marked(const std::string& marker) {
  const std::string wanted = "BM_TEST_MARK=" + marker;
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_whole_file(entry.path() / "stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] == 'Z') continue;
    const std::string environment = read_whole_file(entry.path() / "environ");
    std::size_t start = 0;
    while (start < environment.size()) {
      auto end = environment.find('\0', start);
      if (end == std::string::npos) end = environment.size();
      if (environment.compare(start, end - start, wanted) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

// Waits (generously) until `count` marked processes run, or none do.
inline bool wait_for_marked_count(const std::string& marker, std::size_t count,
                                  std::chrono::seconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto live = processes_marked(marker).size();
    if (count == 0 ? live == 0 : live >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Clean-up for tests whose processes deliberately escape their job.
inline void kill_marked(const std::string& marker) {
  for (const pid_t pid : processes_marked(marker)) ::kill(pid, SIGKILL);
}

// What a test process holds of the processes it started: its children
// (ended ones not yet reaped included), the process descriptors it has open,
// and its threads whose name begins with `prefix`. A test compares them
// before and after, since earlier tests of the same program may hold some.
struct HeldProcessResources {
  std::vector<pid_t> children;
  std::size_t process_descriptors = 0;

  static HeldProcessResources now() {
    HeldProcessResources held;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_whole_file(entry.path() / "stat");
      const auto name_end = stat.rfind(')');
      if (name_end == std::string::npos || name_end + 4 >= stat.size()) continue;
      if (std::atol(stat.c_str() + name_end + 4) == ::getpid()) held.children.push_back(std::stoi(name));
    }
    std::sort(held.children.begin(), held.children.end());
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
      if (std::filesystem::read_symlink(fd.path(), ignored).string() == "anon_inode:[pidfd]") {
        ++held.process_descriptors;
      }
    }
    return held;
  }

  bool operator==(const HeldProcessResources&) const = default;
};

inline std::size_t threads_named(const std::string& prefix) {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    if (read_whole_file(task.path() / "comm").starts_with(prefix)) ++count;
  }
  return count;
}

// This test process as the application is: a child subreaper, to which the
// orphans of what its jobs started come back, so that their jobs still find
// them. What has ended of them when the scope closes is reaped; the test
// program is no subreaper again after it.
class ScopedChildSubreaper {
 public:
  ScopedChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
  ~ScopedChildSubreaper() {
    platform::reap_unowned_children();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  }
  ScopedChildSubreaper(const ScopedChildSubreaper&) = delete;
  ScopedChildSubreaper& operator=(const ScopedChildSubreaper&) = delete;
};

// Sets (or with none, removes) a variable of this process and restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace brindlemoor::testing
