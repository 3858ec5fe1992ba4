#include "thread_runtime/per_turn/line_reader.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "support/threads/bounded_line_reader.hpp"

#include <pthread.h>
#include <unistd.h>

namespace brindlemoor::thread_runtime {

LineReadEnd read_lines(int fd, const std::function<bool(std::string_view line)>& deliver) {
  support::BoundedLineReader reader(fd, line_reader_line_limit);
  reader.keep_line_ends();
  reader.stop_at_limit();
  std::string line;
  while (true) {
    switch (reader.next(line)) {
      case support::BoundedLineReader::Read::line:
        if (!deliver(line)) return LineReadEnd::delivery_refused;
        break;
      case support::BoundedLineReader::Read::too_long:
        return LineReadEnd::line_too_long;
      case support::BoundedLineReader::Read::failed:
        return LineReadEnd::read_failed;
      case support::BoundedLineReader::Read::end:
        return LineReadEnd::end_of_stream;
    }
  }
}

void drain_stream(int fd, std::size_t chunk_bytes) {
  std::vector<char> buffer(chunk_bytes);
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
  }
}

}  // namespace brindlemoor::thread_runtime
