#pragma once
// The navigation state of one browser view, as kept under the view's lock
// and sent to the front end.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::size_t max_browser_title_chars = 300;
inline constexpr std::size_t max_browser_url_chars = 2048;

struct BrowserViewState {
  bool can_go_back = false;
  bool can_go_forward = false;
  bool design_mode = false;
  std::optional<std::string> error;
  std::string id;  // hyphenated lower case
  bool loading = false;
  // The Design Mode pick, written with its own keys; null while none.
  nlohmann::ordered_json selection;
  std::string title;
  std::string url;
};

// Compact JSON with the keys in their fixed order.
nlohmann::ordered_json browser_view_state_json(const BrowserViewState& state);
std::string serialize_browser_view_state(const BrowserViewState& state);

}  // namespace brindlemoor::browser
