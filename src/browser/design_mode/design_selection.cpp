#include "browser/design_mode/design_selection.hpp"

#include "support/json/json_reader.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <cmath>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

// Limits in characters, not bytes.
constexpr std::size_t class_name_chars = 1000;
constexpr std::size_t html_chars = 12000;
constexpr std::size_t id_chars = 500;
constexpr std::size_t text_chars = 4000;
constexpr std::size_t selector_chars = 2000;
constexpr std::size_t tag_name_chars = 80;
constexpr std::size_t style_key_chars = 80;
constexpr std::size_t style_value_chars = 500;
constexpr std::size_t max_styles = 32;

std::string clipped(const std::string& text, std::size_t chars) {
  return std::string(support::cut_at_char_count(text, chars));
}

// A missing or null member is empty; any type but a string fails.
std::optional<std::string> clipped_text(const json& description, const char* key, std::size_t chars) {
  const auto member = description.find(key);
  if (member == description.end() || member->is_null()) return std::string();
  if (!member->is_string()) return std::nullopt;
  return clipped(member->get_ref<const std::string&>(), chars);
}

std::optional<std::string> clipped_required_text(const json& description, const char* key, std::size_t chars) {
  auto text = clipped_text(description, key, chars);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<double> finite_number(const json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_number()) return std::nullopt;
  const double value = member->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<DesignRect> read_rect(const json& description) {
  const auto rect = description.find("rect");
  if (rect == description.end() || !rect->is_object()) return std::nullopt;
  const auto height = finite_number(*rect, "height");
  const auto width = finite_number(*rect, "width");
  const auto x = finite_number(*rect, "x");
  const auto y = finite_number(*rect, "y");
  if (!height || !width || !x || !y) return std::nullopt;
  return DesignRect{*height > 0 ? *height : 0, *width > 0 ? *width : 0, *x, *y};
}

// The first 32 string entries in key order whose key is short enough.
std::optional<std::map<std::string, std::string>> read_styles(const json& description) {
  const auto styles = description.find("styles");
  if (styles == description.end() || !styles->is_object()) return std::nullopt;
  std::map<std::string, std::string> kept;
  for (const auto& [key, value] : styles->items()) {
    if (kept.size() == max_styles) break;
    if (support::count_chars(key) > style_key_chars || !value.is_string()) continue;
    kept.emplace(key, clipped(value.get_ref<const std::string&>(), style_value_chars));
  }
  return kept;
}

}  // namespace

// The selection as the front end receives it; it is read only from the page's
// description above, never from this form.
const support::RecordReader<DesignRect>& record_reader(support::Tag<DesignRect>) {
  using R = DesignRect;
  using support::written_field;
  static const support::RecordReader<R> table("DesignRect", support::UnknownKeys::ignore,
                                              {written_field("height", &R::height), written_field("width", &R::width),
                                               written_field("x", &R::x), written_field("y", &R::y)});
  return table;
}

namespace {

const support::RecordReader<BrowserDesignSelection>& selection_table() {
  using R = BrowserDesignSelection;
  using support::written_field;
  static const support::RecordReader<R> table(
      "BrowserDesignSelection", support::UnknownKeys::ignore,
      {written_field("className", &R::class_name), written_field("html", &R::html), written_field("id", &R::id),
       written_field("rect", &R::rect), written_field("selector", &R::selector), written_field("styles", &R::styles),
       written_field("tagName", &R::tag_name), written_field("text", &R::text),
       written_field("screenshotDataUrl", &R::screenshot_data_url)});
  return table;
}

}  // namespace

std::optional<BrowserDesignSelection> read_design_description(const json& description) {
  if (!description.is_object()) return std::nullopt;
  auto rect = read_rect(description);
  auto styles = read_styles(description);
  auto class_name = clipped_text(description, "className", class_name_chars);
  auto html = clipped_text(description, "html", html_chars);
  auto id = clipped_text(description, "id", id_chars);
  auto text = clipped_text(description, "text", text_chars);
  auto selector = clipped_required_text(description, "selector", selector_chars);
  auto tag_name = clipped_required_text(description, "tagName", tag_name_chars);
  if (!rect || !styles || !class_name || !html || !id || !text || !selector || !tag_name) return std::nullopt;
  *tag_name = support::ascii_lower(*tag_name);
  return BrowserDesignSelection{
      std::move(*class_name), std::move(*html),     std::move(*id),   *rect, std::move(*selector),
      std::move(*styles),     std::move(*tag_name), std::move(*text), {}};
}

nlohmann::ordered_json design_selection_json(const BrowserDesignSelection& selection) {
  return selection_table().write(selection);
}

}  // namespace brindlemoor::browser
