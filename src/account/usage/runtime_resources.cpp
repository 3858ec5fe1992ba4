#include "account/usage/runtime_resources.hpp"

#include "platform/file_bytes.hpp"
#include "platform/process/job_object.hpp"
#include "support/numbers/saturating_add.hpp"
#include "support/text/time_text.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace brindlemoor::account {
namespace {

constexpr std::size_t session_limit = 256;
constexpr std::size_t job_process_limit = 512;

using support::saturating_add;

unsigned processor_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

// The /proc files read here are a few kilobytes.
constexpr std::size_t proc_file_limit = 1 << 20;

// A "<name>: <n> kB" line of a /proc status-like file, in bytes.
std::optional<std::uint64_t> read_kib_field(const std::string& file, std::string_view name) {
  auto text = platform::read_file_bytes(file, proc_file_limit);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t kib = 0;
    if (!(fields >> kib)) return std::nullopt;
    return kib > std::numeric_limits<std::uint64_t>::max() / 1024 ? std::numeric_limits<std::uint64_t>::max()
                                                                  : kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> resident_bytes(pid_t pid) {
  return read_kib_field("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

// User plus system clock ticks of the process, with those of its waited-for
// children when asked.
std::optional<std::uint64_t> cpu_ticks(pid_t pid, bool with_children) {
  const std::string text =
      platform::read_file_bytes("/proc/" + std::to_string(pid) + "/stat", proc_file_limit).value_or(std::string());
  // The command name may hold spaces and parentheses; the fields follow its last ")".
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  std::uint64_t total = 0;
  // After the name: state is field 3; utime, stime, cutime, cstime are 14 to 17.
  for (int index = 3; index <= 17 && fields >> field; ++index) {
    if (index < 14 || (index > 15 && !with_children)) continue;
    try {
      total = saturating_add(total, static_cast<std::uint64_t>(std::max<long long>(std::stoll(field), 0)));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return total;
}

double own_cpu_seconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TerminalUsage {
  double cpu_seconds = 0;
  std::uint32_t processes = 0;
  std::uint64_t memory = 0;
  bool memory_counts = false;
};

std::vector<std::shared_ptr<platform::JobObject>> terminal_jobs(core::ApplicationState& state) {
  std::vector<std::shared_ptr<platform::JobObject>> jobs;
  if (!state.terminals) return jobs;
  for (const auto& session : state.terminals->list()) {
    if (jobs.size() == session_limit) break;
    jobs.push_back(session->job());
  }
  return jobs;
}

TerminalUsage measure_terminal_jobs(core::ApplicationState& state) {
  TerminalUsage usage;
  const double tick = static_cast<double>(std::max(::sysconf(_SC_CLK_TCK), 1L));
  bool any_read = false;
  bool complete = true;
  std::uint64_t ticks = 0;
  for (const auto& job : terminal_jobs(state)) {
    // A session without a job has nothing to account.
    if (!job) continue;
    const auto members = job->process_ids();
    const pid_t leader = job->process_id();
    any_read = true;
    usage.processes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{usage.processes} + members.size(), std::numeric_limits<std::uint32_t>::max()));
    bool job_complete = members.size() <= job_process_limit;
    std::uint64_t job_memory = 0;
    for (const pid_t pid : members) {
      if (const auto spent = cpu_ticks(pid, pid == leader)) ticks = saturating_add(ticks, *spent);
      if (!job_complete) continue;
      const auto resident = resident_bytes(pid);
      if (!resident) {
        job_complete = false;
        continue;
      }
      job_memory = saturating_add(job_memory, *resident);
    }
    if (complete && job_complete) usage.memory = saturating_add(usage.memory, job_memory);
    complete = complete && job_complete;
  }
  usage.cpu_seconds = static_cast<double>(ticks) / tick;
  usage.memory_counts = any_read && complete;
  return usage;
}

std::vector<TerminalResource> terminal_entries(core::ApplicationState& state) {
  std::vector<TerminalResource> entries;
  if (!state.terminals) return entries;
  for (auto& snapshot : terminals::list_terminal_snapshots(*state.terminals)) {
    entries.push_back(TerminalResource{.id = std::move(snapshot.id),
                                       .kind = std::move(snapshot.kind),
                                       .name = std::move(snapshot.name),
                                       .pid = snapshot.pid,
                                       .status = std::string(terminals::terminal_status_text(snapshot.status)),
                                       .workspace_id = std::move(snapshot.workspace_id)});
  }
  return entries;
}

}  // namespace

double sample_cpu_percent(CpuUsageSampler& sampler, double total_seconds, unsigned processors,
                          std::chrono::steady_clock::time_point now) {
  const auto previous_moment = std::exchange(sampler.last_moment, now);
  const double previous_total = std::exchange(sampler.last_total_seconds, total_seconds);
  if (!previous_moment) return 0;
  const double elapsed = now > *previous_moment ? std::chrono::duration<double>(now - *previous_moment).count() : 0;
  if (elapsed <= 0 || !std::isfinite(previous_total) || !std::isfinite(total_seconds)) return 0;
  const double percent =
      std::max(total_seconds - previous_total, 0.0) / elapsed / static_cast<double>(std::max(processors, 1u)) * 100;
  return std::min(percent, 100.0);
}

nlohmann::ordered_json read_runtime_resources(core::ApplicationState& state, CpuUsageSampler& application,
                                              CpuUsageSampler& terminals) {
  auto entries = terminal_entries(state);
  double application_percent = 0;
  {
    std::lock_guard lock(application.mutex);
    application_percent = sample_cpu_percent(application, own_cpu_seconds(), processor_count());
  }
  TerminalUsage terminal_usage;
  double terminal_percent = 0;
  {
    std::lock_guard lock(terminals.mutex);
    terminal_usage = measure_terminal_jobs(state);
    terminal_percent = sample_cpu_percent(terminals, terminal_usage.cpu_seconds, processor_count());
  }
  const auto total = read_kib_field("/proc/meminfo", "MemTotal");
  const auto available = read_kib_field("/proc/meminfo", "MemAvailable");
  const std::uint64_t total_bytes = total && available ? *total : 0;
  const std::uint64_t free_bytes = total && available ? std::min(*available, *total) : 0;
  const std::uint64_t used_bytes = total_bytes - free_bytes;
  const std::uint64_t rss = resident_bytes(::getpid()).value_or(0);
  const double cpu = std::clamp(application_percent + terminal_percent, 0.0, 100.0);

  const RuntimeResources resources{
      .app = {.cpu_percent = cpu,
              .memory_bytes = saturating_add(rss, terminal_usage.memory_counts ? terminal_usage.memory : 0),
              .process_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                  std::uint64_t{terminal_usage.processes} + 1, std::numeric_limits<std::uint32_t>::max()))},
      .brindlemoor_cpu_percent = cpu,
      .memory = {.free_bytes = free_bytes,
                 .percent =
                     total_bytes == 0 ? 0.0 : static_cast<double>(used_bytes) / static_cast<double>(total_bytes) * 100,
                 .total_bytes = total_bytes,
                 .used_bytes = used_bytes},
      .runtime = {.pid = static_cast<std::uint32_t>(::getpid()), .rss_bytes = rss},
      .sampled_at = support::now_rfc3339(),
      .terminals = std::move(entries)};
  return support::write_record<nlohmann::ordered_json>(resources);
}

const support::RecordReader<ApplicationUsage>& record_reader(support::Tag<ApplicationUsage>) {
  using R = ApplicationUsage;
  using support::field;
  static const support::RecordReader<R> reader(
      "ApplicationUsage", support::UnknownKeys::ignore,
      {field("cpuPercent", &R::cpu_percent), field("memoryBytes", &R::memory_bytes),
       field("processCount", &R::process_count)});
  return reader;
}

const support::RecordReader<MachineMemory>& record_reader(support::Tag<MachineMemory>) {
  using R = MachineMemory;
  using support::field;
  static const support::RecordReader<R> reader(
      "MachineMemory", support::UnknownKeys::ignore,
      {field("freeBytes", &R::free_bytes), field("percent", &R::percent), field("totalBytes", &R::total_bytes),
       field("usedBytes", &R::used_bytes)});
  return reader;
}

const support::RecordReader<OwnProcess>& record_reader(support::Tag<OwnProcess>) {
  static const support::RecordReader<OwnProcess> reader(
      "OwnProcess", support::UnknownKeys::ignore,
      {support::field("pid", &OwnProcess::pid), support::field("rssBytes", &OwnProcess::rss_bytes)});
  return reader;
}

const support::RecordReader<TerminalResource>& record_reader(support::Tag<TerminalResource>) {
  using R = TerminalResource;
  using support::field;
  static const support::RecordReader<R> reader(
      "TerminalResource", support::UnknownKeys::ignore,
      {field("id", &R::id), field("kind", &R::kind), field("name", &R::name), field("pid", &R::pid),
       field("status", &R::status), field("workspaceId", &R::workspace_id)});
  return reader;
}

const support::RecordReader<RuntimeResources>& record_reader(support::Tag<RuntimeResources>) {
  using R = RuntimeResources;
  using support::field;
  static const support::RecordReader<R> reader(
      "RuntimeResources", support::UnknownKeys::ignore,
      {field("app", &R::app), field("brindlemoorCpuPercent", &R::brindlemoor_cpu_percent), field("memory", &R::memory),
       field("runtime", &R::runtime), field("sampledAt", &R::sampled_at), field("terminals", &R::terminals)});
  return reader;
}

}  // namespace brindlemoor::account
