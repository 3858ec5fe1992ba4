#include "browser/views/browser_view_state.hpp"

#include "support/json/json_reader.hpp"

namespace brindlemoor::browser {
namespace {

// Only written: the state is what the browser reports, never read back.
const support::RecordReader<BrowserViewState>& view_state_table() {
  using R = BrowserViewState;
  using support::written_field;
  static const support::RecordReader<R> table(
      "BrowserViewState", support::UnknownKeys::ignore,
      {written_field("canGoBack", &R::can_go_back), written_field("canGoForward", &R::can_go_forward),
       written_field("designMode", &R::design_mode), written_field("error", &R::error), written_field("id", &R::id),
       written_field("loading", &R::loading), written_field("selection", &R::selection),
       written_field("title", &R::title), written_field("url", &R::url)});
  return table;
}

}  // namespace

nlohmann::ordered_json browser_view_state_json(const BrowserViewState& state) {
  return view_state_table().write(state);
}

std::string serialize_browser_view_state(const BrowserViewState& state) {
  return browser_view_state_json(state).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace brindlemoor::browser
