#include "workspaces/terminal_profiles.hpp"

#include <fmt/format.h>

#include "storage/preferences/preference_writing.hpp"
#include "support/json_objects.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using support::field;
using support::Field;
using support::trailing_field;
using support::UnknownKeys;
namespace detail = support::detail;

namespace {

constexpr std::array<std::string_view, 23> kind_words{
    "powershell", "cmd",     "git-bash",    "wsl",   "custom",       "codex", "claude", "opencode",
    "gemini",     "copilot", "aider",       "goose", "cline",        "amp",   "cursor", "droid",
    "deepseek",   "grok",    "antigravity", "omp",   "command-code", "pi",    "kilo"};
constexpr std::array<std::string_view, 2> permission_mode_words{"standard", "yolo"};
constexpr std::array<std::string_view, 2> name_source_words{"automatic", "manual"};

// Besides its word, a stored profile may name a value by its position in the
// word list, or as a one-key object whose value is null or empty.
template <support::NamedEnum E>
detail::Result read_profile_word(const json& in, E& out) {
  const auto names = enum_names(Tag<E>{});
  if (in.is_number_unsigned() || (in.is_number_integer() && in.get<std::int64_t>() >= 0)) {
    const auto index = in.get<std::uint64_t>();
    if (index >= names.size()) {
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, names.size()));
    }
    out = static_cast<E>(index);
    return {};
  }
  if (in.is_object() && in.size() == 1 && in.begin()->is_object() && in.begin()->empty()) {
    return detail::read_value(json(in.begin().key()), out);
  }
  return detail::read_value(in, out);
}

template <class R, class E>
Field<R> profile_word_field(std::string_view key, E R::*member) {
  return Field<R>{key, [member](R& r, const json& v) { return read_profile_word(v, r.*member); }, {}, false};
}

// Optional: null or absent gives none, and the array form may leave it out at its end.
template <class R, class E>
Field<R> profile_word_field(std::string_view key, std::optional<E> R::*member) {
  return Field<R>{key,
                  [member](R& r, const json& v) -> detail::Result {
                    if (v.is_null()) {
                      (r.*member).reset();
                      return {};
                    }
                    E value{};
                    if (auto read = read_profile_word(v, value); !read) return read;
                    r.*member = value;
                    return {};
                  },
                  [member](R& r) { (r.*member).reset(); }, true};
}

template <class R>
Field<R> number_list_field(std::string_view key, std::vector<double> R::*member) {
  return Field<R>{key,
                  [member](R& r, const json& v) -> detail::Result {
                    if (!v.is_array()) return std::unexpected(support::invalid_type(v, "a sequence"));
                    std::vector<double> numbers;
                    numbers.reserve(v.size());
                    for (const auto& element : v) {
                      if (!element.is_number()) return std::unexpected(support::invalid_type(element, "f64"));
                      numbers.push_back(element.get<double>());
                    }
                    r.*member = std::move(numbers);
                    return {};
                  },
                  {},
                  false};
}

// Null or absent: no placements; the array form may leave it out at its end.
Field<TerminalGridSizes> panes_field() {
  using R = TerminalGridSizes;
  return Field<R>{"panes",
                  [](R& r, const json& v) -> detail::Result {
                    if (v.is_null()) {
                      r.panes.reset();
                      return {};
                    }
                    std::vector<TerminalPaneBounds> panes;
                    if (auto read = detail::read_value(v, panes); !read) return read;
                    r.panes = std::move(panes);
                    return {};
                  },
                  [](R& r) { r.panes.reset(); }, true};
}

template <class T>
std::expected<T, std::string> read_record(const json& value) {
  auto record = record_reader(Tag<T>{}).read(value);
  if (!record) return std::unexpected(std::move(record.error().text));
  return std::move(*record);
}

}  // namespace

std::span<const std::string_view> enum_names(Tag<TerminalProfileKind>) { return kind_words; }
std::span<const std::string_view> enum_names(Tag<AgentPermissionMode>) { return permission_mode_words; }
std::span<const std::string_view> enum_names(Tag<TerminalNameSource>) { return name_source_words; }

// Undeclared keys pass: profiles written by newer front ends keep loading.
const RecordReader<TerminalProfile>& record_reader(Tag<TerminalProfile>) {
  using R = TerminalProfile;
  static const RecordReader<R> reader(
      "TerminalProfile", UnknownKeys::ignore,
      {profile_word_field("nameSource", &R::name_source), trailing_field("effort", &R::effort), field("id", &R::id),
       profile_word_field("kind", &R::kind), trailing_field("model", &R::model), field("name", &R::name),
       profile_word_field("permissionMode", &R::permission_mode), trailing_field("profileId", &R::profile_id)});
  return reader;
}

const RecordReader<TerminalPaneBounds>& record_reader(Tag<TerminalPaneBounds>) {
  using R = TerminalPaneBounds;
  static const RecordReader<R> reader("TerminalPaneBounds", UnknownKeys::refuse,
                                      {field("terminalId", &R::terminal_id), field("x", &R::x), field("y", &R::y),
                                       field("width", &R::width), field("height", &R::height)});
  return reader;
}

const RecordReader<TerminalGridSizes>& record_reader(Tag<TerminalGridSizes>) {
  using R = TerminalGridSizes;
  static const RecordReader<R> reader(
      "TerminalGridSizes", UnknownKeys::ignore,
      {number_list_field("columns", &R::columns), number_list_field("rows", &R::rows), panes_field()});
  return reader;
}

std::expected<std::vector<TerminalProfile>, std::string> decode_terminal_profiles(const json& value) {
  std::vector<TerminalProfile> profiles;
  if (auto read = detail::read_value(value, profiles); !read) return std::unexpected(std::move(read.error()));
  return profiles;
}

std::expected<TerminalGridSizes, std::string> decode_terminal_grid_sizes(const json& value) {
  return read_record<TerminalGridSizes>(value);
}

template <class Json>
Json write_terminal_profile(const TerminalProfile& profile) {
  Json out = support::json_object_with_room<Json>(8);
  if (profile.name_source) out["nameSource"] = storage::word(*profile.name_source);
  if (profile.effort) out["effort"] = *profile.effort;
  out["id"] = profile.id;
  out["kind"] = storage::word(profile.kind);
  if (profile.model) out["model"] = *profile.model;
  out["name"] = profile.name;
  if (profile.permission_mode) out["permissionMode"] = storage::word(*profile.permission_mode);
  if (profile.profile_id) out["profileId"] = *profile.profile_id;
  return out;
}

namespace {

template <class Json>
Json number_list(const std::vector<double>& numbers) {
  Json out = Json::array();
  for (double number : numbers) out.push_back(storage::number_value<Json>(number));
  return out;
}

template <class Json>
Json write_pane_bounds(const TerminalPaneBounds& bounds) {
  Json out = Json::object();
  out["terminalId"] = bounds.terminal_id;
  out["x"] = storage::number_value<Json>(bounds.x);
  out["y"] = storage::number_value<Json>(bounds.y);
  out["width"] = storage::number_value<Json>(bounds.width);
  out["height"] = storage::number_value<Json>(bounds.height);
  return out;
}

}  // namespace

template <class Json>
Json write_terminal_grid_sizes(const TerminalGridSizes& sizes) {
  Json out = Json::object();
  out["columns"] = number_list<Json>(sizes.columns);
  out["rows"] = number_list<Json>(sizes.rows);
  if (sizes.panes) {
    Json panes = Json::array();
    for (const auto& bounds : *sizes.panes) panes.push_back(write_pane_bounds<Json>(bounds));
    out["panes"] = std::move(panes);
  }
  return out;
}

template json write_terminal_profile<json>(const TerminalProfile&);
template nlohmann::ordered_json write_terminal_profile<nlohmann::ordered_json>(const TerminalProfile&);
template json write_terminal_grid_sizes<json>(const TerminalGridSizes&);
template nlohmann::ordered_json write_terminal_grid_sizes<nlohmann::ordered_json>(const TerminalGridSizes&);

}  // namespace brindlemoor::workspaces
