#pragma once
// Which processes belong to a job, and ending them.
//
// A job holds the session its child leads, every process carrying the job's
// mark, and every descendant of either by parentage. The mark is a word in
// one environment variable that the child inherits, and with it everything
// it starts.
//
// The members are found from the job itself, never by reading every process
// of the machine, so that starting and ending a child costs the same however
// many other processes run: the child's tree through each process's list of
// children, and the processes whose parent has gone. Those come back to this
// process when it is a child subreaper (the application is one), among its
// own children, where their session or their mark tells whose they are: a
// descendant that starts a session of its own and outlives its parent (a
// daemon an agent leaves behind) stays in its job that way.
//
// A mark is "<owner>.<n>", where the owner names this process for good (its
// id and start time), so that what a process started can be found and ended
// after it has died, by a watchdog that names it the same way.

#include "platform/process/running_processes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace brindlemoor::platform {

inline constexpr std::string_view job_marks_variable = "BRINDLEMOOR_JOB_MARKS";

// "<pid>-<start time>", read while the process runs; none once it has gone.
std::optional<std::string> job_owner_name(pid_t pid);

// A mark no other job of this process had.
std::string new_job_mark();

// The variable's value for a child: the marks it inherits (from the jobs this
// process itself runs in) and then its own.
std::string with_job_mark(std::optional<std::string_view> inherited, std::string_view mark);

// A job as its members are found: the session its child leads (0: none),
// its mark (empty: none), and whether the descendants of members are
// members too.
struct JobLineage {
  pid_t leader = 0;
  std::string mark;
  bool by_parentage = true;
};

// The live processes of the job. Never this process.
std::vector<ListedProcess> job_members(const JobLineage& job);

// Kills the members of the job, and first its leader through the process
// descriptor given (-1: none), once its tree is listed; a member may start
// another process meanwhile, so the passes repeat until one finds nobody new
// (bounded against a fork storm). A process id freed and taken by a stranger
// between the scan and the kill is never signalled.
void end_job_members(const JobLineage& job, int leader_descriptor = -1);

// Kills every process that carries a mark of one of the owner's jobs, as
// end_job_members does: what a process that has died had started. Its
// orphans went to another reaper, so this one reads every process.
void end_processes_of_owner(std::string_view owner);

}  // namespace brindlemoor::platform
