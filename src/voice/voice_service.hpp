#pragma once
// The managed state of dictation, one for the application's lifetime, shared
// by every voice request: the speech worker's pipes and process, the set-up
// flag, and what the dictation window keeps of itself.
//
// Locks: a worker request takes `worker_io` for its whole exchange and
// `worker_process` inside it, only to check or start the worker. Stopping the
// worker takes `worker_process` first and never waits for `worker_io`, so it
// cannot block behind a request that waits for the worker's reply.

#include "platform/process/job_object.hpp"
#include "voice/worker_channel.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace brindlemoor::voice {

struct VoiceService {
  static constexpr std::string_view managed_name = "VoiceService";

  std::mutex worker_io_mutex;
  // Absent before the first worker start and after a stop.
  std::optional<WorkerChannel> worker_io;

  std::mutex worker_process_mutex;
  std::optional<platform::JobObject> worker_process;

  // Guards the three set-up fields below; held only to read or change them,
  // never across a step.
  std::mutex setup_mutex;
  // True from the start of a set-up to its end, whatever the outcome.
  bool setup_running = false;
  // The job of the set-up step under way, owned by the set-up, which clears
  // this under the lock before the job goes; a stop kills it through here.
  platform::JobObject* setup_step = nullptr;
  // Set by a stop during a set-up: the step under way is killed and no
  // further step starts. Cleared when the next set-up begins.
  bool setup_stopped = false;
  // A step still running after this is killed and fails the set-up: a
  // runtime build or model copy that hangs must not hold the set-up forever.
  std::chrono::milliseconds setup_step_time_limit = std::chrono::minutes(10);

  std::mutex pill_mutex;
  // The collapsed dictation pill's last physical screen position.
  std::optional<std::pair<std::int32_t, std::int32_t>> pill_position;
  std::atomic<bool> expanded{false};
  std::atomic<bool> docked{false};
};

// Ends the speech worker and, unless a request holds them, closes its pipes.
// A request waiting for the worker's reply then sees its output end; the
// next worker start replaces the pipes. Never fails; nothing to do without
// a worker.
void stop_voice_setup_process(VoiceService& service);

// Kills the set-up step under way, its whole process group, without waiting
// for the set-up, which then fails with "Voice setup was stopped." and
// starts no further step. Nothing to do without a set-up.
void stop_voice_setup_step(VoiceService& service);

}  // namespace brindlemoor::voice
