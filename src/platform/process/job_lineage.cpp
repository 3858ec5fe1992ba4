#include "platform/process/job_lineage.hpp"

#include "platform/process/orphan_reaper.hpp"
#include "platform/process/unique_fd.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

// Whether one of the blank-separated words of `text` passes `test`.
template <typename Test>
bool holds_word_where(std::string_view text, const Test& test) {
  while (!text.empty()) {
    const auto end = text.find(' ');
    if (test(text.substr(0, end))) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
  return false;
}

using MarkTest = std::function<bool(std::string_view marks)>;

MarkTest exact_mark(std::string_view mark) {
  return [mark](std::string_view marks) {
    return holds_word_where(marks, [mark](std::string_view word) { return word == mark; });
  };
}

// The live processes of the job, found from the job: the tree below its
// leader, and this process's orphans in its session or carrying its mark
// with the trees below them. Without `by_parentage` a tree is followed only
// within the session (nothing outside a session can start a process inside
// it). The leader itself is listed only when `with_leader` asks.
std::vector<ListedProcess> members_of(pid_t leader, const MarkTest& marked, bool by_parentage, bool with_leader) {
  const pid_t self = ::getpid();
  std::vector<ListedProcess> members;
  std::unordered_set<pid_t> seen{self};
  std::vector<pid_t> pending;
  const auto take = [&](const ListedProcess& process) {
    members.push_back(process);
    pending.push_back(process.pid);
  };
  if (leader > 0) {
    seen.insert(leader);
    pending.push_back(leader);
    if (with_leader) {
      if (const auto process = read_listed_process(leader); process && process->live) members.push_back(*process);
    }
  }
  for (const auto& orphan : returned_orphans()) {
    if (!seen.insert(orphan.process.pid).second) continue;
    const bool in_session = leader > 0 && orphan.process.session == leader;
    const bool member = in_session || (marked && orphan.marks && marked(*orphan.marks));
    if (member) take(orphan.process);
  }
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (const pid_t child : children_of(parent)) {
      if (!seen.insert(child).second) continue;
      const auto process = read_listed_process(child);
      if (!process || !process->live) continue;
      if (!by_parentage && process->session != leader) continue;
      take(*process);
    }
  }
  return members;
}

// Every live process of the machine that carries a mark passing `marked`
// and was started at `marked_since` or later, and all their descendants.
std::vector<ListedProcess> marked_anywhere(const MarkTest& marked, std::uint64_t marked_since) {
  const pid_t self = ::getpid();
  const auto processes = list_processes();
  std::unordered_map<pid_t, std::vector<std::size_t>> children;
  for (std::size_t index = 0; index < processes.size(); ++index) {
    children[processes[index].parent].push_back(index);
  }
  std::vector<bool> taken(processes.size(), false);
  std::vector<std::size_t> pending;
  for (std::size_t index = 0; index < processes.size(); ++index) {
    const auto& process = processes[index];
    if (!process.live || process.pid == self || process.start_time < marked_since) continue;
    const auto marks = environment_value(process.pid, job_marks_variable);
    if (marks && marked(*marks)) {
      taken[index] = true;
      pending.push_back(index);
    }
  }
  while (!pending.empty()) {
    const pid_t parent = processes[pending.back()].pid;
    pending.pop_back();
    const auto found = children.find(parent);
    if (found == children.end()) continue;
    for (const std::size_t child : found->second) {
      if (taken[child] || !processes[child].live || processes[child].pid == self) continue;
      taken[child] = true;
      pending.push_back(child);
    }
  }
  std::vector<ListedProcess> members;
  for (std::size_t index = 0; index < processes.size(); ++index) {
    if (taken[index]) members.push_back(processes[index]);
  }
  return members;
}

using MemberListing = std::function<std::vector<ListedProcess>()>;

void end_members(const MemberListing& list_members, int leader = -1) {
  constexpr int max_passes = 64;
  std::vector<std::pair<pid_t, std::uint64_t>> killed;
  for (int pass = 0; pass < max_passes; ++pass) {
    bool found_new = false;
    // One listing per pass, taken before any kill of the pass: a killed
    // parent's children are handed to another, but they were listed first.
    const auto members = list_members();
    // The leader goes before the members it waits for: one that saw its
    // child killed would end on its own, with an exit code of its own.
    if (pass == 0 && leader >= 0) ::pidfd_send_signal(leader, SIGKILL, nullptr, 0);
    for (const auto& member : members) {
      const std::pair named{member.pid, member.start_time};
      if (std::ranges::find(killed, named) != killed.end()) continue;
      // The descriptor pins the process: if it is still the one listed, the
      // signal cannot reach another that took its id.
      const UniqueFd process(::pidfd_open(member.pid, 0));
      if (!process.valid()) continue;
      const auto now = read_listed_process(member.pid);
      if (!now || !now->live || now->start_time != member.start_time) continue;
      ::pidfd_send_signal(process.get(), SIGKILL, nullptr, 0);
      killed.push_back(named);
      found_new = true;
    }
    if (!found_new) return;
  }
}

const std::string& own_owner_name() {
  static const std::string name = job_owner_name(::getpid()).value_or(fmt::format("{}-0", ::getpid()));
  return name;
}

}  // namespace

std::optional<std::string> job_owner_name(pid_t pid) {
  const auto process = read_listed_process(pid);
  if (!process || !process->live) return std::nullopt;
  return fmt::format("{}-{}", pid, process->start_time);
}

std::string new_job_mark() {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}.{}", own_owner_name(), counter.fetch_add(1) + 1);
}

std::string with_job_mark(std::optional<std::string_view> inherited, std::string_view mark) {
  if (!inherited || inherited->empty()) return std::string(mark);
  return fmt::format("{} {}", *inherited, mark);
}

std::vector<ListedProcess> job_members(const JobLineage& job) {
  MarkTest marked;
  if (!job.mark.empty()) marked = exact_mark(job.mark);
  return members_of(job.leader, marked, job.by_parentage, true);
}

void end_job_members(const JobLineage& job, int leader_descriptor) {
  MarkTest marked;
  if (!job.mark.empty()) marked = exact_mark(job.mark);
  end_members([&] { return members_of(job.leader, marked, job.by_parentage, false); }, leader_descriptor);
}

void end_processes_of_owner(std::string_view owner) {
  if (owner.empty()) return;
  // What the owner started, started after it.
  std::uint64_t owner_start = 0;
  const auto start_text = owner.substr(owner.find('-') + 1);
  std::from_chars(start_text.data(), start_text.data() + start_text.size(), owner_start);
  const std::string prefix = fmt::format("{}.", owner);
  const MarkTest marked = [&prefix](std::string_view marks) {
    return holds_word_where(marks, [&prefix](std::string_view word) { return word.starts_with(prefix); });
  };
  end_members([&] { return marked_anywhere(marked, owner_start); });
}

}  // namespace brindlemoor::platform
