#pragma once
// Cuts an agent program's output into lines, through the one bounded line
// reader. A line may hold 1,048,576 bytes counting its line feed; a last
// line without a line feed is still delivered.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace brindlemoor::thread_runtime {

inline constexpr std::size_t line_reader_buffer_bytes = 8'192;
inline constexpr std::size_t line_reader_line_limit = 1'048'576;

enum class LineReadFailure : std::uint8_t { line_too_long, read_failed };

enum class LineReadEnd : std::uint8_t {
  end_of_stream,
  line_too_long,
  read_failed,
  delivery_refused,  // the consumer went away
};

// Hands every line (with its line feed, when it had one) to `deliver`, which
// answers false to stop reading. Reading ends at the end of the stream, at a
// read failure (an interrupted read is retried) or at an over-long line.
// Nothing is delivered for a failure: the caller reports it.
LineReadEnd read_lines(int fd, const std::function<bool(std::string_view line)>& deliver);

// Reads and discards blocks of `chunk_bytes` until the stream ends or a read fails.
void drain_stream(int fd, std::size_t chunk_bytes);

}  // namespace brindlemoor::thread_runtime
