#pragma once
// A voice request command over a temporary data folder, and the WAV files
// the sound-device stand-ins read and write.

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "voice/commands.hpp"
#include "voice/voice_service.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::voice {

using nlohmann::json;

// One application's voice command: its data folder, its VoiceService and the
// dispatcher. Answers come back as {"ok": value} or {"failed": value}.
class VoiceCommand {
 public:
  explicit VoiceCommand(const std::filesystem::path& data_folder) : data_(data_folder) {
    auto state = std::make_shared<core::ApplicationState>();
    state->data_dir = std::make_shared<const std::filesystem::path>(data_folder);
    fixture.manage(state);
    fixture.manage(service);
    register_voice_commands(fixture.table());
  }

  static json outcome(const testing::Reply& reply) {
    return reply.answer.ok ? json{{"ok", reply.value()}} : json{{"failed", reply.value()}};
  }

  json call(json request) {
    return outcome(fixture.call("phase_voice_request", json{{"request", std::move(request)}}));
  }

  // The answer's JSON text as the command wrote it, members in their order.
  std::string text(json request) {
    return fixture.call("phase_voice_request", json{{"request", std::move(request)}}).answer.json;
  }

  std::future<testing::Reply> send(json request) {
    return fixture.send("phase_voice_request", json{{"request", std::move(request)}});
  }

  std::filesystem::path root() const { return data_ / "voice"; }

  // The running worker's process id, 0 without one.
  pid_t worker_pid() {
    std::lock_guard lock(service->worker_process_mutex);
    return service->worker_process ? service->worker_process->process_id() : 0;
  }

  testing::CommandFixture fixture;
  std::shared_ptr<VoiceService> service = std::make_shared<VoiceService>();

 private:
  std::filesystem::path data_;
};

inline json failed(std::string_view message) { return json{{"failed", message}}; }

// Whether a process of that id is alive (a zombie counts as ended).
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}

// Mono 16-bit PCM.
inline void write_pcm_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                          std::uint32_t rate) {
  auto u32 = [](std::ofstream& out, std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
  auto u16 = [](std::ofstream& out, std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("RIFF", 4);
  u32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);
  u16(out, 1);
  u32(out, rate);
  u32(out, rate * 2);
  u16(out, 2);
  u16(out, 16);
  out.write("data", 4);
  u32(out, bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

struct WavAudio {
  std::uint16_t format = 0;  // 1 PCM, 3 IEEE float
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<float> samples;  // float files only
  std::size_t frames = 0;
};

// Reads the chunks of a WAV file; float samples are kept, PCM only counted.
inline WavAudio read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavAudio audio;
  auto at = [&](std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, size);
    return value;
  };
  if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 8, 4) != "WAVE") {
    return audio;
  }
  std::size_t offset = 12;
  while (offset + 8 <= bytes.size()) {
    const std::string id(bytes.data() + offset, 4);
    const std::size_t size = at(offset + 4, 4);
    const std::size_t body = offset + 8;
    if (body + size > bytes.size()) break;
    if (id == "fmt ") {
      audio.format = static_cast<std::uint16_t>(at(body, 2));
      audio.channels = static_cast<std::uint16_t>(at(body + 2, 2));
      audio.rate = at(body + 4, 4);
      audio.bits = static_cast<std::uint16_t>(at(body + 14, 2));
    } else if (id == "data" && audio.channels > 0 && audio.bits > 0) {
      audio.frames = size / (audio.channels * audio.bits / 8U);
      if (audio.format == 3 && audio.bits == 32) {
        audio.samples.resize(size / 4);
        std::memcpy(audio.samples.data(), bytes.data() + body, size);
      }
    }
    offset = body + size + (size % 2);
  }
  return audio;
}

}  // namespace brindlemoor::voice
