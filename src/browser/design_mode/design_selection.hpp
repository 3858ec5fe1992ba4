#pragma once
// The element the user picked in Design Mode, as the page script describes
// it: every member checked and clipped before it is kept, since the page
// controls what it sends.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

struct DesignRect {
  double height = 0;
  double width = 0;
  double x = 0;
  double y = 0;
};

struct BrowserDesignSelection {
  std::string class_name;
  std::string html;
  std::string id;
  DesignRect rect;
  std::string selector;
  std::map<std::string, std::string> styles;  // ascending byte order of the keys
  std::string tag_name;                       // lower case
  std::string text;
  std::string screenshot_data_url;
};

// The selection of a page description, without its screenshot; none when the
// description is not an object or a member fails its check.
std::optional<BrowserDesignSelection> read_design_description(const nlohmann::json& description);

// Written with its keys in their fixed order.
nlohmann::ordered_json design_selection_json(const BrowserDesignSelection& selection);

}  // namespace brindlemoor::browser
