#include "app/update/update_release.hpp"

#include "support/json/json_text.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

using nlohmann::json;

// A member that must be a text when present; `fault` is set when it is there
// with another kind (null counts as absent).
std::optional<std::string> optional_text(const json& object, std::string_view key, bool& fault) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    fault = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

struct Package {
  std::string url;
  std::string signature;
};

std::optional<Package> package_of(const json& object) {
  bool fault = false;
  auto url = optional_text(object, "url", fault);
  auto signature = optional_text(object, "signature", fault);
  if (fault || !url || !signature) return std::nullopt;
  return Package{std::move(*url), std::move(*signature)};
}

bool is_identifier_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dot-separated, non-empty identifiers of letters, digits and "-".
std::optional<std::vector<std::string_view>> identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_byte)) return std::nullopt;
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string_view> pre_release;
};

std::optional<Version> parse_version(std::string_view text) {
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version version;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (std::string_view part : *pre) {
      if (is_numeric(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
    }
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto core = identifiers(text);
  if (!core || core->size() != 3) return std::nullopt;
  std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string_view part = (*core)[i];
    if (!is_numeric(part) || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *numbers[i]);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  }
  return version;
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  // Numbers without leading zeros order by length first.
  if (a_numeric && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::optional<UpdateRelease> read_release_description(std::string_view text, std::string_view platform_key) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return std::nullopt;
  const json& object = document->value;

  bool fault = false;
  UpdateRelease release;
  auto version = optional_text(object, "version", fault);
  if (!version && !fault) version = optional_text(object, "name", fault);
  release.notes = optional_text(object, "notes", fault);
  const auto published = optional_text(object, "pub_date", fault);
  if (fault || !version || !parse_version(*version)) return std::nullopt;
  release.version = std::move(*version);
  if (published) {
    release.published_at = format_publication_time(*published);
    if (!release.published_at) return std::nullopt;
  }

  std::optional<Package> package;
  if (const auto platforms = object.find("platforms"); platforms != object.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::nullopt;
    const auto entry = platforms->find(platform_key);
    if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
    package = package_of(*entry);
  } else {
    package = package_of(object);
  }
  if (!package) return std::nullopt;
  release.url = std::move(package->url);
  release.signature = std::move(package->signature);
  return release;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  const auto right = parse_version(b);
  if (!left || !right) return std::nullopt;
  if (int order = three_way(left->major, right->major)) return order;
  if (int order = three_way(left->minor, right->minor)) return order;
  if (int order = three_way(left->patch, right->patch)) return order;
  // A pre-release comes before its release.
  if (left->pre_release.empty() != right->pre_release.empty()) return left->pre_release.empty() ? 1 : -1;
  const std::size_t common = std::min(left->pre_release.size(), right->pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (int order = compare_identifier(left->pre_release[i], right->pre_release[i])) return order;
  }
  return three_way(left->pre_release.size(), right->pre_release.size());
}

std::optional<std::string> format_publication_time(std::string_view rfc3339) {
  using namespace std::chrono;
  const auto instant = support::parse_rfc3339(rfc3339);
  if (!instant) return std::nullopt;

  // The parser folds the offset into the instant; the text still holds it.
  int offset_seconds = 0;
  if (!rfc3339.ends_with('Z') && !rfc3339.ends_with('z')) {
    const std::string_view offset = rfc3339.substr(rfc3339.size() - 6);
    const int hours = (offset[1] - '0') * 10 + (offset[2] - '0');
    const int minutes = (offset[4] - '0') * 10 + (offset[5] - '0');
    offset_seconds = (offset[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  }

  const auto local = time_point_cast<nanoseconds>(*instant) + seconds(offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> time(local - day);

  std::string fraction = fmt::format("{:09}", time.subseconds().count());
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  const int magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), fraction, offset_seconds < 0 ? '-' : '+',
                     magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
}

std::string bounded_release_notes(std::string_view notes) {
  return std::string(support::cut_at_byte_limit(notes, release_notes_limit));
}

}  // namespace brindlemoor::app
