#include "files/search/search_scoring.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::files {
namespace {

// 100 + the bytes passed over + a small charge for long paths, when every
// character of `key` occurs in `path` in order.
std::optional<std::uint64_t> subsequence_score(std::string_view path, std::string_view key) {
  std::size_t position = 0;
  std::uint64_t passed = 0;
  for (std::size_t at = 0; at < key.size();) {
    const std::size_t length = support::char_length_at(key, at);
    const std::size_t found = path.find(key.substr(at, length), position);
    if (found == std::string_view::npos) return std::nullopt;
    passed += found - position;
    position = found + length;
    at += length;
  }
  return 100 + passed + path.size() / 100;
}

}  // namespace

std::optional<std::uint64_t> score_search_match(std::string_view relative_path, std::string_view query) {
  std::string slashed(relative_path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string path = lower_case_text(slashed);
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  std::string key = lower_case_text(support::trim_white_space(query));
  std::erase(key, ' ');
  if (key.empty()) return std::nullopt;

  if (name == key) return 0;
  if (name.starts_with(key)) return 10 + std::min<std::uint64_t>(name.size() - key.size(), 20);
  if (const auto at = name.find(key); at != std::string_view::npos) return 35 + at;
  if (const auto at = path.find(key); at != std::string::npos) return 60 + at;
  return subsequence_score(path, key);
}

bool is_image_path(std::string_view path) {
  static constexpr std::array<std::string_view, 9> extensions = {"bmp", "gif",  "ico",  "jpg", "png",
                                                                 "svg", "avif", "jpeg", "webp"};
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!support::is_valid_utf8(extension)) return false;
  const std::string lowered = lower_case_text(extension);
  return std::find(extensions.begin(), extensions.end(), lowered) != extensions.end();
}

}  // namespace brindlemoor::files
