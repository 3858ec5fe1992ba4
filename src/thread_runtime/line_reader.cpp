#include "thread_runtime/line_reader.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace brindlemoor::thread_runtime {

LineReadEnd read_lines(int fd, const std::function<bool(std::string_view line)>& deliver) {
  char buffer[line_reader_buffer_bytes];
  std::string line;
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return LineReadEnd::read_failed;
    }
    if (count == 0) {
      if (!line.empty() && !deliver(line)) return LineReadEnd::delivery_refused;
      return LineReadEnd::end_of_stream;
    }
    std::string_view rest(buffer, static_cast<std::size_t>(count));
    while (!rest.empty()) {
      const auto feed = rest.find('\n');
      const std::size_t take = feed == std::string_view::npos ? rest.size() : feed + 1;
      if (line.size() + take > line_reader_line_limit) return LineReadEnd::line_too_long;
      line.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (feed == std::string_view::npos) break;
      if (!deliver(line)) return LineReadEnd::delivery_refused;
      line.clear();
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

void name_current_thread(std::string_view name) {
  const std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace brindlemoor::thread_runtime
