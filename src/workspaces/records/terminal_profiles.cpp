#include "workspaces/records/terminal_profiles.hpp"

#include "agents/manifest/agent_manifest.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace brindlemoor::workspaces {

using nlohmann::json;
using support::field;
using support::Field;
using support::left_out_when_none;
using support::trailing_field;
using support::UnknownKeys;
namespace detail = support::detail;

namespace {

constexpr std::array<std::string_view, shell_profile_kind_count> shell_kind_words{"powershell", "cmd", "git-bash",
                                                                                  "wsl", "custom"};
constexpr auto kind_words = [] {
  const auto& agent_words = agents::agent_kind_identifiers;
  std::array<std::string_view, shell_kind_words.size() + agent_words.size()> words{};
  std::ranges::copy(shell_kind_words, words.begin());
  std::ranges::copy(agent_words, words.begin() + shell_kind_words.size());
  return words;
}();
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
  Field<R> f = support::written_field(key, member);
  f.read = [member](R& r, const json& v) { return read_profile_word(v, r.*member); };
  return f;
}

// Optional: null or absent gives none, and the array form may leave it out at
// its end; a none is not written.
template <class R, class E>
Field<R> profile_word_field(std::string_view key, std::optional<E> R::*member) {
  Field<R> f = left_out_when_none(support::written_field(key, member));
  f.read = [member](R& r, const json& v) -> detail::Result {
    if (v.is_null()) {
      (r.*member).reset();
      return {};
    }
    E value{};
    if (auto read = read_profile_word(v, value); !read) return read;
    r.*member = value;
    return {};
  };
  f.absent = [member](R& r) { (r.*member).reset(); };
  f.may_be_missing_at_end = true;
  return f;
}

template <class R>
Field<R> number_list_field(std::string_view key, std::vector<double> R::*member) {
  Field<R> f = support::written_field(key, member);
  f.read = [member](R& r, const json& v) -> detail::Result {
    if (!v.is_array()) return std::unexpected(support::invalid_type(v, "a sequence"));
    std::vector<double> numbers;
    numbers.reserve(v.size());
    for (const auto& element : v) {
      if (!element.is_number()) return std::unexpected(support::invalid_type(element, "f64"));
      numbers.push_back(element.get<double>());
    }
    r.*member = std::move(numbers);
    return {};
  };
  return f;
}

// Null or absent: no placements; the array form may leave it out at its end,
// and none is not written.
Field<TerminalGridSizes> panes_field() {
  using R = TerminalGridSizes;
  Field<R> f = left_out_when_none(support::written_field("panes", &R::panes));
  f.read = [](R& r, const json& v) -> detail::Result {
    if (v.is_null()) {
      r.panes.reset();
      return {};
    }
    std::vector<TerminalPaneBounds> panes;
    if (auto read = detail::read_value(v, panes); !read) return read;
    r.panes = std::move(panes);
    return {};
  };
  f.absent = [](R& r) { r.panes.reset(); };
  f.may_be_missing_at_end = true;
  return f;
}

template <class T>
std::expected<T, std::string> read_record(const json& value) {
  auto record = record_reader(Tag<T>{}).read(value);
  if (!record) return std::unexpected(std::move(record.error().text));
  return std::move(*record);
}

}  // namespace

std::span<const std::string_view> enum_names(Tag<TerminalProfileKind>) { return kind_words; }

bool is_retired_agent_kind(TerminalProfileKind kind) {
  const auto agent = profile_agent_kind(kind);
  return agent && agents::is_retired_agent_kind(*agent);
}
std::span<const std::string_view> enum_names(Tag<AgentPermissionMode>) { return permission_mode_words; }
std::span<const std::string_view> enum_names(Tag<TerminalNameSource>) { return name_source_words; }

// Undeclared keys pass: profiles written by newer front ends keep loading.
const RecordReader<TerminalProfile>& record_reader(Tag<TerminalProfile>) {
  using R = TerminalProfile;
  static const RecordReader<R> reader(
      "TerminalProfile", UnknownKeys::ignore,
      {profile_word_field("nameSource", &R::name_source), left_out_when_none(trailing_field("effort", &R::effort)),
       field("id", &R::id), profile_word_field("kind", &R::kind),
       left_out_when_none(trailing_field("model", &R::model)), field("name", &R::name),
       profile_word_field("permissionMode", &R::permission_mode),
       left_out_when_none(trailing_field("profileId", &R::profile_id))});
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
  return support::write_record<Json>(profile);
}

template <class Json>
Json write_terminal_grid_sizes(const TerminalGridSizes& sizes) {
  return support::write_record<Json>(sizes);
}

template json write_terminal_profile<json>(const TerminalProfile&);
template nlohmann::ordered_json write_terminal_profile<nlohmann::ordered_json>(const TerminalProfile&);
template json write_terminal_grid_sizes<json>(const TerminalGridSizes&);
template nlohmann::ordered_json write_terminal_grid_sizes<nlohmann::ordered_json>(const TerminalGridSizes&);

}  // namespace brindlemoor::workspaces
