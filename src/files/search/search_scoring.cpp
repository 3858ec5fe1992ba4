#include "files/search/search_scoring.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/ucasemap.h>

namespace brindlemoor::files {
namespace {

struct CaseMapClose {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale: no language's special rules, as the front end expects of
// a plain lower-casing; final sigma is still handled by context.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapClose> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapClose>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower_case_text(std::string_view text) {
  if (is_ascii_text(text)) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    return lowered;
  }
  UCaseMap* map = root_case_map();
  if (map == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(text);
  // Lower-casing grows UTF-8 by at most a factor of three; one retry covers
  // the rare case of a too small first guess.
  std::string lowered(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()), text.data(),
                                                static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    lowered.resize(static_cast<std::size_t>(length));
    return lowered;
  }
  return std::string(text);
}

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
