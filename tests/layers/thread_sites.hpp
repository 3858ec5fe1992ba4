#pragma once
// Finds the threads, detaches and sleeps written in src/ outside support,
// which owns those primitives, and holds them against the short list of
// sites allowed to stay, each with its reason. Platform starts threads of its
// own, but its detaches and sleeps are held to the list too.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::layers {

// One use of a thread primitive: its file as "src/<folder>/<name>", its line
// and the construct, one of "std::thread", "std::jthread", "detach",
// "sleep_for", "usleep", "nanosleep".
struct ThreadSite {
  std::string file;
  std::size_t line = 0;
  std::string construct;
  bool operator==(const ThreadSite&) const = default;
};

// An entry of the list: `count` uses of `construct` may stay in `file`. A
// file may hold several entries of one construct, each with its own reason:
// their counts add up.
struct AllowedThreadSites {
  std::string file;
  std::string construct;
  std::size_t count = 0;
  std::string reason;
};

// The text with every comment and every string and character literal
// replaced by spaces, line breaks kept, so that a line number still points
// at the same line.
std::string blank_comments_and_literals(std::string_view text);

// Every site in the .cpp and .hpp files below `source` (the src/ folder),
// outside its support folder and, for threads, its platform folder, in file
// and line order.
std::vector<ThreadSite> find_thread_sites(const std::filesystem::path& source);

// The list file: one entry a line, "<file> <construct> <count> <reason>";
// blank lines and lines starting with '#' skipped. A malformed line is named
// with its line number.
std::expected<std::vector<AllowedThreadSites>, std::string> read_thread_site_list(const std::filesystem::path& file);

// One line per site beyond its file's listed count for its construct,
// "<file>:<line>: <construct> ...", saying that the list is `list_name`.
// All sites of that file and construct are named: which one is new is not known.
std::vector<std::string> unlisted_thread_sites(const std::vector<ThreadSite>& found,
                                               const std::vector<AllowedThreadSites>& allowed,
                                               std::string_view list_name);

// One line per file and construct whose entries allow more sites than are
// found, so that the list only ever shrinks as the sites go.
std::vector<std::string> stale_thread_site_entries(const std::vector<ThreadSite>& found,
                                                   const std::vector<AllowedThreadSites>& allowed);

}  // namespace brindlemoor::layers
