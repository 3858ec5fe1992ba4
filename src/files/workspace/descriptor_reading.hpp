#pragma once
// Reading what an open descriptor holds: a file's bytes up to a limit, or a
// folder's entries.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <dirent.h>

namespace brindlemoor::files {

// Reads from `fd` until the end or until `limit` bytes are in, whichever
// comes first; the failure is the errno of the read. A caller that refuses
// more than N bytes asks for N + 1 and judges the size. `size_hint` is room
// set aside before reading.
std::expected<std::string, int> read_at_most(int fd, std::uint64_t limit, std::size_t size_hint = 0);

// Room for reading many files one after another: it grows to the largest
// read and is neither freed nor cleared between reads.
class ReadBuffer {
 public:
  // As read_at_most; the bytes stay valid until the next read.
  std::expected<std::string_view, int> read_at_most(int fd, std::uint64_t limit, std::size_t size_hint = 0);

 private:
  void reserve(std::size_t capacity, std::size_t kept);

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace brindlemoor::files
