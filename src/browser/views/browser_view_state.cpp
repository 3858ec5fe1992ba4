#include "browser/views/browser_view_state.hpp"

namespace brindlemoor::browser {

nlohmann::ordered_json browser_view_state_json(const BrowserViewState& state) {
  nlohmann::ordered_json out;
  out["canGoBack"] = state.can_go_back;
  out["canGoForward"] = state.can_go_forward;
  out["designMode"] = state.design_mode;
  out["error"] = state.error ? nlohmann::ordered_json(*state.error) : nlohmann::ordered_json(nullptr);
  out["id"] = state.id;
  out["loading"] = state.loading;
  out["selection"] = state.selection;
  out["title"] = state.title;
  out["url"] = state.url;
  return out;
}

std::string serialize_browser_view_state(const BrowserViewState& state) {
  return browser_view_state_json(state).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace brindlemoor::browser
