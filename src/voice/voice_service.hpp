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

  std::mutex setup_mutex;
  // True from the start of a set-up to its end, whatever the outcome; held
  // only to read or change it, never across a step.
  bool setup_running = false;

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

}  // namespace brindlemoor::voice
