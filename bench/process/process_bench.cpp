// A child that exits at once, started and reaped through the product's
// process layer (a job of its own: started, waited for, closed), against
// posix_spawn and waitpid alone, with 50 and with 1,000 other idle processes
// on the machine, made here. Side by side, medians of interleaved rounds
// with their spread. Goals: the job within 1.5 times the bare start in both,
// and the job's time with 1,000 idle processes within 10% of its time with 50:
// what a child costs does not grow with the machine's other processes.
//
// usage: process_bench [rounds]

#include "../bench_figures.hpp"
#include "platform/process/job_object.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;

constexpr int starts_per_round = 40;
const char* const program = "/bin/true";

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Idle processes that are not this program's children (their parent ends
// at once, so they belong to whoever reaps orphans here). They end when this
// program closes the pipe they wait on, or dies; dropping the set waits
// until every one of them has let go of the other pipe, on its way out.
class IdleProcesses {
 public:
  explicit IdleProcesses(int count) {
    int hold[2];
    int done[2];
    if (::pipe(hold) != 0 || ::pipe(done) != 0) std::exit(1);
    const pid_t middle = ::fork();
    if (middle < 0) std::exit(1);
    if (middle == 0) {
      ::close(hold[1]);
      ::close(done[0]);
      for (int i = 0; i < count; ++i) {
        const pid_t idle = ::fork();
        if (idle == 0) {
          char byte = 0;
          while (::read(hold[0], &byte, 1) < 0) {
          }
          ::_exit(0);
        }
        if (idle < 0) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(hold[0]);
    ::close(done[1]);
    hold_ = hold[1];
    done_ = done[0];
    int status = 0;
    ::waitpid(middle, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "could not make %d idle processes\n", count);
      std::exit(1);
    }
  }
  ~IdleProcesses() {
    ::close(hold_);
    char byte = 0;
    while (::read(done_, &byte, 1) != 0) {
    }
    ::close(done_);
  }
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;

 private:
  int hold_ = -1;
  int done_ = -1;
};

double job_round() {
  platform::ChildProcessSpec spec;
  spec.program = program;
  spec.argv = {"true"};
  spec.working_folder = "/";
  const auto start = Clock::now();
  for (int i = 0; i < starts_per_round; ++i) {
    auto job = platform::start_process_in_job(spec);
    if (!job) std::exit(1);
    for (;;) {
      const auto exited = job->wait_for_exit(std::chrono::milliseconds(1000));
      if (!exited) std::exit(1);
      if (*exited) break;
    }
    job->close();
  }
  return micros_since(start) / starts_per_round;
}

double spawn_round() {
  char* argv[] = {const_cast<char*>("true"), nullptr};
  const auto start = Clock::now();
  for (int i = 0; i < starts_per_round; ++i) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) std::exit(1);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
  }
  return micros_since(start) / starts_per_round;
}

struct Figures {
  std::vector<double> job;
  std::vector<double> spawn;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  // The two loads take turns round by round, so that a busy machine weighs
  // on both alike.
  const IdleProcesses base(50);
  Figures few;
  Figures many;
  job_round();
  spawn_round();
  for (int round = 0; round < rounds; ++round) {
    few.job.push_back(job_round());
    few.spawn.push_back(spawn_round());
    const IdleProcesses more(950);
    many.job.push_back(job_round());
    many.spawn.push_back(spawn_round());
  }
  std::printf("a child that exits at once, started and reaped (per child, %d a round)\n", starts_per_round);
  const bench::Spread job_few(few.job);
  const bench::Spread job_many(many.job);
  bench::print_figure("posix_spawn + waitpid, 50 idle processes", bench::Spread(few.spawn), "us", "(reference)");
  bench::print_ratio("job, 50 idle processes", job_few, bench::Spread(few.spawn), "us", 1.5);
  bench::print_figure("posix_spawn + waitpid, 1,000 idle processes", bench::Spread(many.spawn), "us", "(reference)");
  bench::print_ratio("job, 1,000 idle processes", job_many, bench::Spread(many.spawn), "us", 1.5);
  bench::print_ratio("job, 1,000 against 50 idle processes", job_many, job_few, "us", 1.1);
  return 0;
}
