#include "agents/models/probe_messages.hpp"

#include "jsonrpc/framing.hpp"

#include <array>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace brindlemoor::agents {
namespace {

constexpr std::size_t read_buffer_bytes = 8192;

// The next bytes of the program's output: 0 at its end, -1 on an error or
// once `wake` is signalled, so that the owner can stop the reader at any time.
ssize_t read_unless_woken(int output, int wake, std::span<char> buffer) {
  while (true) {
    pollfd watch[2] = {{output, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (watch[1].revents != 0) return -1;
    const ssize_t got = ::read(output, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got;
  }
}

}  // namespace

void read_probe_messages(int output, int wake, ProbeQueue& queue, bool content_length_framing) {
  jsonrpc::FrameDecoder decoder(content_length_framing ? jsonrpc::Framing::content_length : jsonrpc::Framing::newline,
                                max_probe_message_bytes, jsonrpc::HeaderReading::lenient);
  std::array<char, read_buffer_bytes> buffer{};
  std::size_t total = 0;
  bool reading = true;
  while (reading) {
    const ssize_t got = read_unless_woken(output, wake, buffer);
    if (got < 0) break;
    std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    if (got == 0) {
      // The end of the output ends its last line too; an unfinished frame is dropped.
      if (content_length_framing) break;
      bytes = "\n";
      reading = false;
    }
    // What came whole before a fault is still handed over; the fault ends the reading.
    std::vector<std::string> bodies;
    if (!decoder.feed_into(bytes, bodies)) reading = false;
    for (auto& body : bodies) {
      total += body.size();
      if (total > max_probe_message_bytes) {
        reading = false;
        break;
      }
      auto value = nlohmann::json::parse(body, nullptr, false);
      if (value.is_discarded()) continue;
      if (queue.push(std::move(value)) != ProbeQueue::Offer::placed) {
        reading = false;
        break;
      }
    }
  }
  queue.close_sending();
}

std::string frame_probe_message(const nlohmann::json& value, bool content_length_framing) {
  const std::string body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return jsonrpc::encode_frame(content_length_framing ? jsonrpc::Framing::content_length : jsonrpc::Framing::newline,
                               body);
}

}  // namespace brindlemoor::agents
