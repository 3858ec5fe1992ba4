#include "support/text/lower_case.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/ucasemap.h>

namespace brindlemoor::support {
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

}  // namespace

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower_case_text(std::string_view text) {
  if (is_ascii_text(text)) return ascii_lower(text);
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

}  // namespace brindlemoor::support
