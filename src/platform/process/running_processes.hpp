#pragma once
// The processes of this machine as /proc lists them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace brindlemoor::platform {

// The ids of the processes /proc lists now, ended ones not yet reaped
// included; empty when /proc cannot be read.
std::vector<pid_t> listed_process_ids();

// Whether a live process (not one that has ended and waits to be reaped) has
// `argument`, whole, among the arguments it was started with, or among the
// blank-separated words of a command line it rewrote into one.
bool a_live_process_has_argument(std::string_view argument);

// One process as its /proc stat file shows it.
struct ListedProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t session = 0;
  // In clock ticks after boot: with the id, it names one process for good,
  // since an id is taken again only by a process started later.
  std::uint64_t start_time = 0;
  // False once it has ended and waits to be reaped.
  bool live = false;
};

// None when the process is gone (reaped) or its stat cannot be read.
std::optional<ListedProcess> read_listed_process(pid_t pid);

// Every process /proc lists now that can still be read. A scan of the whole
// machine: what concerns one job is found from the job (children_of).
std::vector<ListedProcess> list_processes();

// The children of every thread of the process (the kernel lists a child
// under the thread that started it), ended ones not yet reaped included;
// empty once the process has ended.
std::vector<pid_t> children_of(pid_t pid);

// The children of this process's main thread: where the kernel hands the
// orphans of its descendants when this process is their child subreaper.
std::vector<pid_t> children_of_main_thread();

// The value of `variable` in the environment the process started its
// program with; none when it is not set there, the process has ended or
// belongs to another user.
std::optional<std::string> environment_value(pid_t pid, std::string_view variable);

// One file as the kernel tells it apart from every other, whatever the path.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// For each of `files`, whether a process of this user holds it open, as the
// descriptors in /proc/<pid>/fd show. The processes of other users cannot be
// looked into and are not asked about. A scan of this user's processes: for
// the rare look at files a crash may have left, never for a request.
std::vector<bool> held_open_by_own_processes(std::span<const FileIdentity> files);

}  // namespace brindlemoor::platform
