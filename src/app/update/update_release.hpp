#pragma once
// What the update service says about a release, and the small rules around
// it: which versions are newer, how the publication time and the notes are
// shown to the front end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::app {

// A release as the update service describes it, with the package for this
// platform.
struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> published_at;  // as "2024-05-01 9:30:00.5 +02:00:00"
  std::string url;                          // the package
  std::string signature;                    // Base64 of the package's minisign signature file
};

// Reads a release description: `version` (or `name`), `notes`, `pub_date`
// (RFC 3339) and either `platforms` holding `platform_key` with `url` and
// `signature`, or `url` and `signature` beside the version. None when the
// text is not such a description.
std::optional<UpdateRelease> read_release_description(std::string_view text, std::string_view platform_key);

// Semantic-version precedence (build metadata ignored): negative, zero or
// positive as `a` is older than, as old as or newer than `b`; none when
// either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// An RFC 3339 time in its own offset, written as date, hour without a
// leading zero, minutes, seconds, the fraction in up to nine digits without
// trailing zeros, and the offset with seconds: "2024-05-01 9:30:00.5 +02:00:00".
std::optional<std::string> format_publication_time(std::string_view rfc3339);

inline constexpr std::size_t release_notes_limit = 20'000;

// The notes cut to at most release_notes_limit bytes, never inside a character.
std::string bounded_release_notes(std::string_view notes);

}  // namespace brindlemoor::app
