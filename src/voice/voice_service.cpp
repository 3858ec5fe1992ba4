#include "voice/voice_service.hpp"

namespace brindlemoor::voice {

void stop_voice_setup_process(VoiceService& service) {
  {
    std::lock_guard lock(service.worker_process_mutex);
    if (auto child = std::exchange(service.worker_process, std::nullopt)) {
      static_cast<void>(child->terminate());
      child->close();
    }
  }
  std::unique_lock io(service.worker_io_mutex, std::try_to_lock);
  if (!io.owns_lock()) return;
  service.worker_io.reset();
}

void stop_voice_setup_step(VoiceService& service) {
  std::lock_guard lock(service.setup_mutex);
  if (!service.setup_running) return;
  service.setup_stopped = true;
  if (service.setup_step != nullptr) static_cast<void>(service.setup_step->terminate());
}

}  // namespace brindlemoor::voice
