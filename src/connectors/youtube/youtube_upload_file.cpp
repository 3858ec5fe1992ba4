#include "connectors/youtube/youtube_upload_file.hpp"

#include "support/text/ascii_text.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connectors/youtube/youtube_tool_arguments.hpp"
#include "support/text/path_components.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::string_view missing = "The YouTube upload file does not exist.";
constexpr std::string_view unavailable = "The YouTube upload file is unavailable.";

// What the kernel knows the open descriptor to be, whatever links led to it.
std::expected<std::filesystem::path, std::string> descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4097> target{};
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return tool_failure(unavailable);
  return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(length)));
}

}  // namespace

YoutubeUploadFile::YoutubeUploadFile(int fd, std::uint64_t size, std::filesystem::path real_path)
    : fd_(fd), size_(size), real_path_(std::move(real_path)) {}

YoutubeUploadFile::YoutubeUploadFile(YoutubeUploadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), real_path_(std::move(other.real_path_)) {}

YoutubeUploadFile::~YoutubeUploadFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<YoutubeUploadFile, std::string> YoutubeUploadFile::open(const std::filesystem::path& root,
                                                                      const std::string& path) {
  const std::filesystem::path given(path);
  const std::filesystem::path full = given.is_absolute() ? given : root / given;
  // Without blocking, so that a FIFO put in the file's place is refused below instead of hanging the server.
  const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return tool_failure(error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ? missing
                                                                                                       : unavailable);
  }
  YoutubeUploadFile file(fd, 0, {});
  auto real = descriptor_path(fd);
  if (!real) return std::unexpected(std::move(real.error()));
  struct stat status {};
  if (::fstat(fd, &status) != 0) return tool_failure(unavailable);
  if (!S_ISREG(status.st_mode) || status.st_size <= 0 || !real->is_absolute() ||
      !support::is_same_or_below(*real, root) || *real == root) {
    return tool_failure(youtube_upload_outside_workspace);
  }
  file.size_ = static_cast<std::uint64_t>(status.st_size);
  file.real_path_ = std::move(*real);
  return file;
}

std::string youtube_upload_content_type(const std::filesystem::path& file) {
  std::string extension = support::ascii_lower(file.extension().string());
  if (!extension.empty()) extension.erase(0, 1);
  if (extension == "mov") return "video/quicktime";
  if (extension == "avi") return "video/x-msvideo";
  if (extension == "wmv") return "video/x-ms-wmv";
  if (extension == "mpg" || extension == "mpeg") return "video/mpeg";
  if (extension == "webm") return "video/webm";
  return "video/mp4";
}

}  // namespace brindlemoor::connectors
