#pragma once
// Reads lines from a file descriptor through a buffer of its own, holding at
// most a bounded number of bytes of any one line, so that an endless line
// cannot fill the memory.

#include <array>
#include <cstddef>
#include <string>

namespace brindlemoor::support {

class BoundedLineReader {
 public:
  // `limit`: the most bytes a line may hold once its line end (a line feed,
  // and a carriage return right before it) is removed.
  BoundedLineReader(int input, std::size_t limit) : input_(input), limit_(limit) {}

  enum class Read {
    line,      // `line` holds the line without its line end
    too_long,  // the whole line was read past the limit; `line` is empty
    end,       // the input ended
    failed,    // the input could not be read
  };

  Read next(std::string& line);

 private:
  enum class Fill { data, end, failed };
  Fill fill();

  int input_;
  std::size_t limit_;
  std::array<char, 65536> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace brindlemoor::support
