#pragma once
// Cuts an agent program's output into lines through an 8,192-byte buffer. A
// line may hold 1,048,576 bytes counting its line feed; a last line without
// a line feed is still delivered.

#include <atomic>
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

// The same, keeping `waiting` true exactly while it waits for input with
// every line it read delivered: once the stream's writers are gone, an empty
// stream and a true flag mean that nothing they wrote is still on its way.
LineReadEnd read_lines(int fd, std::atomic<bool>* waiting, const std::function<bool(std::string_view line)>& deliver);

// Waits until the stream has something to read (or has ended or failed)
// without taking any of it, with `waiting` true meanwhile: the flag is
// lowered before a single byte leaves the stream.
void wait_for_input(int fd, std::atomic<bool>& waiting);

// Reads and discards blocks of `chunk_bytes` until the stream ends or a read fails.
void drain_stream(int fd, std::size_t chunk_bytes);

// Names the calling thread, cut to the 15 bytes Linux keeps.
void name_current_thread(std::string_view name);

}  // namespace brindlemoor::thread_runtime
