#pragma once
// One sample of what the application uses of the machine: its CPU share
// since the previous sample, its memory and processes (the application and
// every process in a terminal's job), the machine's memory and the terminals.

#include "core/application_state.hpp"
#include "support/json/json_reader.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::account {

struct CpuUsageSampler {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last_moment;
  double last_total_seconds = 0;
};

// The answer of one sample, member by member.
struct ApplicationUsage {
  double cpu_percent = 0;
  std::uint64_t memory_bytes = 0;
  std::uint32_t process_count = 0;
};

struct MachineMemory {
  std::uint64_t free_bytes = 0;
  double percent = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t used_bytes = 0;
};

struct OwnProcess {
  std::uint32_t pid = 0;
  std::uint64_t rss_bytes = 0;
};

struct TerminalResource {
  std::string id;
  std::string kind;
  std::string name;
  std::optional<std::uint32_t> pid;
  std::string status;
  std::string workspace_id;
};

struct RuntimeResources {
  ApplicationUsage app;
  double brindlemoor_cpu_percent = 0;
  MachineMemory memory;
  OwnProcess runtime;
  std::string sampled_at;
  std::vector<TerminalResource> terminals;
};

const support::RecordReader<ApplicationUsage>& record_reader(support::Tag<ApplicationUsage>);
const support::RecordReader<MachineMemory>& record_reader(support::Tag<MachineMemory>);
const support::RecordReader<OwnProcess>& record_reader(support::Tag<OwnProcess>);
const support::RecordReader<TerminalResource>& record_reader(support::Tag<TerminalResource>);
const support::RecordReader<RuntimeResources>& record_reader(support::Tag<RuntimeResources>);

// The share of all processors used since the sampler's previous sample
// (0 for the first), 0-100; stores this sample. The sampler's mutex is held.
double sample_cpu_percent(CpuUsageSampler& sampler, double total_seconds, unsigned processors,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The whole answer of one call; `application` follows this process,
// `terminals` the terminal jobs.
nlohmann::ordered_json read_runtime_resources(core::ApplicationState& state, CpuUsageSampler& application,
                                              CpuUsageSampler& terminals);

}  // namespace brindlemoor::account
