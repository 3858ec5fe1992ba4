#include "storage/preferences/terminal_theme.hpp"

#include <utility>

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {
namespace {

using R = TerminalColorTheme;

// The twenty colours by key, in declared order; reader and writers share it.
constexpr std::array<std::pair<std::string_view, std::string R::*>, 20> colours{{
    {"background", &R::background},
    {"foreground", &R::foreground},
    {"cursor", &R::cursor},
    {"selectionBackground", &R::selection_background},
    {"black", &R::black},
    {"red", &R::red},
    {"green", &R::green},
    {"yellow", &R::yellow},
    {"blue", &R::blue},
    {"magenta", &R::magenta},
    {"cyan", &R::cyan},
    {"white", &R::white},
    {"brightBlack", &R::bright_black},
    {"brightRed", &R::bright_red},
    {"brightGreen", &R::bright_green},
    {"brightYellow", &R::bright_yellow},
    {"brightBlue", &R::bright_blue},
    {"brightMagenta", &R::bright_magenta},
    {"brightCyan", &R::bright_cyan},
    {"brightWhite", &R::bright_white},
}};

std::vector<support::Field<R>> colour_fields() {
  std::vector<support::Field<R>> fields;
  fields.reserve(colours.size());
  for (const auto& [key, member] : colours) fields.push_back(support::field(key, member));
  return fields;
}

}  // namespace

const support::RecordReader<TerminalColorTheme>& record_reader(support::Tag<TerminalColorTheme>) {
  static const support::RecordReader<R> reader("TerminalColorTheme", support::UnknownKeys::ignore, colour_fields());
  return reader;
}

template <class Json>
Json write_preferences(const TerminalColorTheme& theme) {
  Json out = Json::object();
  for (const auto& [key, member] : colours) out[std::string(key)] = theme.*member;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const TerminalColorTheme&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const TerminalColorTheme&);

}  // namespace brindlemoor::storage
