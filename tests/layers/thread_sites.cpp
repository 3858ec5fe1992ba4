#include "layers/thread_sites.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <utility>

#include <fmt/core.h>

namespace brindlemoor::layers {
namespace fs = std::filesystem;

namespace {

struct ConstructPattern {
  std::string_view name;
  std::regex pattern;
  // Threads are started in platform as in support; its detaches and sleeps
  // are held to the list like everyone else's.
  bool platform_may_use = false;
};

// `std::thread::id` and `std::thread::hardware_concurrency` name no thread,
// hence the refusal of a following `::`; `std::this_thread::get_id` never
// matches the first two patterns.
const std::array<ConstructPattern, 6>& construct_patterns() {
  static const std::array<ConstructPattern, 6> patterns = {{
      {"std::thread", std::regex(R"(\bstd\s*::\s*thread\b(?!\s*::))"), true},
      {"std::jthread", std::regex(R"(\bstd\s*::\s*jthread\b(?!\s*::))"), true},
      {"detach", std::regex(R"((\.|->)\s*detach\s*\()")},
      {"sleep_for", std::regex(R"(\bsleep_for\b)")},
      {"usleep", std::regex(R"(\busleep\s*\()")},
      {"nanosleep", std::regex(R"(\bnanosleep\s*\()")},
  }};
  return patterns;
}

const ConstructPattern* construct_named(std::string_view name) {
  for (const auto& known : construct_patterns()) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The identifier or number that ends right before `at`: the prefix of a
// literal (R, u8R, L), or the digits before a digit separator.
std::string_view token_before(std::string_view text, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && (is_identifier_char(text[start - 1]) || text[start - 1] == '\'')) --start;
  return text.substr(start, at - start);
}

bool is_raw_string_prefix(std::string_view token) {
  return token == "R" || token == "u8R" || token == "uR" || token == "UR" || token == "LR";
}

// Where a quoted literal opened at `at` ends (one past its closing quote);
// an unclosed one ends at its line's end, as the compiler would refuse it.
std::size_t quoted_end(std::string_view text, std::size_t at, char quote) {
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != quote && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
  return std::min(i + 1, text.size());
}

std::size_t raw_string_end(std::string_view text, std::size_t at) {
  const std::size_t open = text.find('(', at);
  if (open == std::string_view::npos) return text.size();
  const std::string closing = ")" + std::string(text.substr(at + 1, open - at - 1)) + "\"";
  const std::size_t close = text.find(closing, open);
  return close == std::string_view::npos ? text.size() : close + closing.size();
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string top_folder(const fs::path& relative) { return relative.begin()->string(); }

void find_in_text(std::string_view text, const std::string& file, bool in_platform, std::vector<ThreadSite>& sites) {
  const std::string blanked = blank_comments_and_literals(text);
  std::istringstream lines(blanked);
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // Nearly every line holds none of the words: the patterns are tried only
    // on those that do, which keeps a scan of the whole tree quick.
    if (line.find("thread") == std::string::npos && line.find("detach") == std::string::npos &&
        line.find("sleep") == std::string::npos) {
      continue;
    }
    std::vector<std::pair<std::ptrdiff_t, std::string_view>> on_line;
    for (const auto& [name, pattern, platform_may_use] : construct_patterns()) {
      if (in_platform && platform_may_use) continue;
      for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it) {
        on_line.emplace_back(it->position(), name);
      }
    }
    std::ranges::sort(on_line);
    for (const auto& [position, name] : on_line) sites.push_back({file, number, std::string(name)});
  }
}

using SiteKey = std::pair<std::string, std::string>;  // file, construct

std::map<SiteKey, std::vector<std::size_t>> lines_by_key(const std::vector<ThreadSite>& found) {
  std::map<SiteKey, std::vector<std::size_t>> lines;
  for (const auto& site : found) lines[{site.file, site.construct}].push_back(site.line);
  return lines;
}

std::map<SiteKey, std::size_t> counts_by_key(const std::vector<AllowedThreadSites>& allowed) {
  std::map<SiteKey, std::size_t> counts;
  for (const auto& entry : allowed) counts[{entry.file, entry.construct}] += entry.count;
  return counts;
}

}  // namespace

std::string blank_comments_and_literals(std::string_view text) {
  std::string out(text);
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    std::size_t end = i + 1;
    if (c == '/' && next == '/') {
      end = std::min(text.find('\n', i), text.size());
      blank(i, end);
    } else if (c == '/' && next == '*') {
      const std::size_t close = text.find("*/", i + 2);
      end = close == std::string_view::npos ? text.size() : close + 2;
      blank(i, end);
    } else if (c == '"') {
      end = is_raw_string_prefix(token_before(text, i)) ? raw_string_end(text, i) : quoted_end(text, i, '"');
      blank(i, end);
    } else if (c == '\'') {
      // A quote inside a number (1'000, 0xFF'FF) separates digits.
      const auto token = token_before(text, i);
      const bool separator = !token.empty() && std::isdigit(static_cast<unsigned char>(token.front())) != 0;
      if (!separator) {
        end = quoted_end(text, i, '\'');
        blank(i, end);
      }
    }
    i = end;
  }
  return out;
}

std::vector<ThreadSite> find_thread_sites(const fs::path& source) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    if (top_folder(entry.path().lexically_relative(source)) == "support") continue;
    files.push_back(entry.path());
  }
  std::ranges::sort(files);
  std::vector<ThreadSite> sites;
  for (const auto& file : files) {
    const auto relative = file.lexically_relative(source);
    const auto name = (fs::path("src") / relative).generic_string();
    find_in_text(read_text(file), name, top_folder(relative) == "platform", sites);
  }
  return sites;
}

std::expected<std::vector<AllowedThreadSites>, std::string> read_thread_site_list(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::unexpected(fmt::format("{} cannot be read", file.generic_string()));
  std::vector<AllowedThreadSites> entries;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    std::istringstream fields(line);
    AllowedThreadSites entry;
    std::string count;
    fields >> entry.file >> entry.construct >> count;
    std::getline(fields >> std::ws, entry.reason);
    const auto fail = [&](std::string_view why) {
      return std::unexpected(fmt::format("{}:{}: {}", file.generic_string(), number, why));
    };
    if (entry.reason.empty()) return fail("expected \"<file> <construct> <count> <reason>\"");
    if (construct_named(entry.construct) == nullptr) return fail(fmt::format("unknown construct {}", entry.construct));
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), entry.count);
    if (error != std::errc() || end != count.data() + count.size() || entry.count == 0) {
      return fail(fmt::format("the count {} is not a whole number above zero", count));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> unlisted_thread_sites(const std::vector<ThreadSite>& found,
                                               const std::vector<AllowedThreadSites>& allowed,
                                               std::string_view list_name) {
  const auto listed = counts_by_key(allowed);
  std::vector<std::string> breaches;
  for (const auto& [key, lines] : lines_by_key(found)) {
    const auto it = listed.find(key);
    const std::size_t count = it == listed.end() ? 0 : it->second;
    if (lines.size() <= count) continue;
    const bool platform_may_use = construct_named(key.second)->platform_may_use;
    for (const auto line : lines) {
      breaches.push_back(fmt::format(
          "{}:{}: {} outside {} ({} in the file, {} listed): start the thread through support::OwnedThread or "
          "support::OwnedThreads, owned by its service and joined, use the pools of support/threads/runtime.hpp or wait "
          "on an event; a site that must stay goes in {} with its reason",
          key.first, line, key.second, platform_may_use ? "src/support and src/platform" : "src/support", lines.size(),
          count, list_name));
    }
  }
  return breaches;
}

std::vector<std::string> stale_thread_site_entries(const std::vector<ThreadSite>& found,
                                                   const std::vector<AllowedThreadSites>& allowed) {
  const auto lines = lines_by_key(found);
  std::vector<std::string> stale;
  for (const auto& [key, count] : counts_by_key(allowed)) {
    const auto it = lines.find(key);
    const std::size_t present = it == lines.end() ? 0 : it->second.size();
    if (present < count) {
      stale.push_back(fmt::format("{} {}: {} listed, {} found: lower the count or drop the entry", key.first,
                                  key.second, count, present));
    }
  }
  return stale;
}

}  // namespace brindlemoor::layers
