#pragma once
// One sample of what the application uses of the machine: its CPU share
// since the previous sample, its memory and processes (the application and
// every process in a terminal's job), the machine's memory and the terminals.

#include "core/application_state.hpp"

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

// The share of all processors used since the sampler's previous sample
// (0 for the first), 0-100; stores this sample. The sampler's mutex is held.
double sample_cpu_percent(CpuUsageSampler& sampler, double total_seconds, unsigned processors,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The whole answer of one call; `application` follows this process,
// `terminals` the terminal jobs.
nlohmann::ordered_json read_runtime_resources(core::ApplicationState& state, CpuUsageSampler& application,
                                              CpuUsageSampler& terminals);

}  // namespace brindlemoor::account
