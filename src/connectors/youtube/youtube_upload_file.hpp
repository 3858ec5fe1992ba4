#pragma once
// The workspace file that a YouTube upload sends, opened once: every check
// is made on the open descriptor and the upload reads from that same
// descriptor, so that a link swapped after the checks cannot send a file
// from outside the workspace.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::connectors {

inline constexpr std::string_view youtube_upload_outside_workspace =
    "The YouTube upload file must be contained in the active workspace.";

class YoutubeUploadFile {
 public:
  // `path` relative to `root` unless absolute; `root` is canonical. The file
  // must be a regular, non-empty file whose real path lies inside the root.
  static std::expected<YoutubeUploadFile, std::string> open(const std::filesystem::path& root, const std::string& path);

  YoutubeUploadFile(YoutubeUploadFile&& other) noexcept;
  YoutubeUploadFile& operator=(YoutubeUploadFile&&) = delete;
  YoutubeUploadFile(const YoutubeUploadFile&) = delete;
  ~YoutubeUploadFile();

  int descriptor() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // The real path the descriptor refers to.
  const std::filesystem::path& real_path() const { return real_path_; }

 private:
  YoutubeUploadFile(int fd, std::uint64_t size, std::filesystem::path real_path);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::filesystem::path real_path_;
};

// By the real file name's extension, without regard to ASCII case; "video/mp4" otherwise.
std::string youtube_upload_content_type(const std::filesystem::path& file);

}  // namespace brindlemoor::connectors
