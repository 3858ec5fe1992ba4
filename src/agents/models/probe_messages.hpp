#pragma once
// Reads the JSON messages an agent program writes in its service mode, one
// per line or each behind a Content-Length header read leniently, through
// the one frame decoder, and hands them over through a bounded queue.

#include "support/threads/bounded_queue.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {

inline constexpr std::size_t max_probe_message_bytes = 4 * 1024 * 1024;
inline constexpr std::size_t probe_queue_capacity = 16;

using ProbeQueue = support::BoundedQueue<nlohmann::json>;

// The reader thread's body. Reads `output` until its end, a read error, a
// message over the limits (4 MiB each and 4 MiB in all, 8 KiB of headers),
// a header block without a usable length, the receiver going away or a
// signal on `wake`. Text that is not JSON is dropped; every parsed value is
// queued, waiting for room. The queue's sending side is closed on return.
void read_probe_messages(int output, int wake, ProbeQueue& queue, bool content_length_framing);

// The message as the program reads it: compact JSON and a line feed, or
// behind "Content-Length: <n>\r\n\r\n" without one.
std::string frame_probe_message(const nlohmann::json& value, bool content_length_framing);

}  // namespace brindlemoor::agents
