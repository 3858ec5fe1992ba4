#pragma once
// Reads lines from a file descriptor through a buffer of its own, holding at
// most a bounded number of bytes of any one line, so that an endless line
// cannot fill the memory.
//
// Given a child's exit descriptor, the input ends once the child has ended
// and nothing is left to read, even while a descendant still holds the
// other end of the pipe: a program's end is its exit, not its output's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brindlemoor::support {

class BoundedLineReader {
 public:
  // `limit`: the most bytes a line may hold once its line end (a line feed,
  // and a carriage return right before it) is removed.
  // `exit_watch`: a descriptor that polls readable once the writer has
  // ended; -1 for none.
  BoundedLineReader(int input, std::size_t limit, int exit_watch = -1)
      : input_(input), limit_(limit), exit_watch_(exit_watch) {}

  // A line past the limit is told as soon as the limit is passed, rather
  // than once it is read to its end: for a stream that cannot be read on.
  void stop_at_limit() { stop_at_limit_ = true; }
  // Each line is given with its line end as it came, which the limit counts.
  void keep_line_ends() { keep_line_ends_ = true; }

  enum class Read {
    line,      // `line` holds the line without its line end
    too_long,  // the whole line was read past the limit (see stop_at_limit); `line` is empty
    end,       // the input ended
    failed,    // the input could not be read
  };

  Read next(std::string& line);

  // Every byte read from the input so far, of lines not yet handed out too.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  enum class Fill { data, end, failed };
  Fill fill();

  int input_;
  std::size_t limit_;
  int exit_watch_;
  bool stop_at_limit_ = false;
  bool keep_line_ends_ = false;
  std::uint64_t bytes_read_ = 0;
  std::array<char, 65536> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace brindlemoor::support
