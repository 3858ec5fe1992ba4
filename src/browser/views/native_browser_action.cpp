#include "browser/views/native_browser_action.hpp"

#include "browser/views/agent_url_rule.hpp"
#include "platform/desktop/web_url.hpp"
#include "support/json/json_reader.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include <fmt/format.h>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

template <class T>
using ActionRead = std::expected<T, BrowserRejection>;

std::unexpected<BrowserRejection> refuse_action(BrowserRejection kind) { return std::unexpected(kind); }

bool only_members_of(const json& body, std::initializer_list<std::string_view> allowed) {
  return std::ranges::all_of(body.items(), [&](const auto& body_member) {
    return std::ranges::find(allowed, std::string_view(body_member.key())) != allowed.end();
  });
}

const json* body_member(const json& body, std::string_view name) {
  const auto found = body.find(name);
  return found == body.end() ? nullptr : &*found;
}

std::optional<double> finite_body_number(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Half away from zero, then into the range; a negative zero is written as 0.
double round_into_range(double value, double low, double high) {
  return std::clamp(std::round(value), low, high) + 0.0;
}

// An optional number: absent gives the default; present, it must be finite.
ActionRead<double> optional_body_number(const json& body, std::string_view name, double fallback, double low,
                                        double high, BrowserRejection kind) {
  const json* value = body_member(body, name);
  if (value == nullptr) return fallback;
  const auto number = finite_body_number(value);
  if (!number) return refuse_action(kind);
  return round_into_range(*number, low, high);
}

ActionRead<double> required_body_number(const json& body, std::string_view name, double low, double high,
                                        BrowserRejection kind) {
  const auto number = finite_body_number(body_member(body, name));
  if (!number) return refuse_action(kind);
  return round_into_range(*number, low, high);
}

ActionRead<std::string> bounded_body_text(const json* value, std::size_t min_chars, std::size_t max_chars,
                                          BrowserRejection kind) {
  if (value == nullptr || !value->is_string()) return refuse_action(kind);
  const auto& text = value->get_ref<const std::string&>();
  const auto chars = support::count_chars(text);
  if (chars < min_chars || chars > max_chars) return refuse_action(kind);
  return text;
}

ActionRead<std::string> body_selector(const json& body) {
  return bounded_body_text(body_member(body, "selector"), 1, max_agent_selector_chars,
                           BrowserRejection::invalid_selector);
}

bool preview_token_well_formed(std::string_view token) {
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return !token.empty() && token.size() <= 128 && std::ranges::all_of(token, alnum);
}

// "open" and "open_external": the given text address under the agent URL
// rule, or the session's preview root when there is none.
ActionRead<std::string> open_target_url(const json& body, const AgentBrowserContext& context) {
  if (!support::is_uuid_v4(context.session_id) || !preview_token_well_formed(context.preview_token)) {
    return refuse_action(BrowserRejection::invalid_identifier);
  }
  const json* url = body_member(body, "url");
  if (url != nullptr && url->is_string()) return check_agent_browser_url(url->get_ref<const std::string&>(), context);
  return agent_preview_root(context);
}

ActionRead<NativeBrowserAction> read_click(const json& body) {
  auto selector = body_selector(body);
  if (!selector) return refuse_action(selector.error());
  return native_action::Click{std::move(*selector)};
}

ActionRead<NativeBrowserAction> read_key(const json& body) {
  auto key = bounded_body_text(body_member(body, "key"), 1, max_agent_key_chars, BrowserRejection::invalid_key);
  if (!key) return refuse_action(key.error());
  return native_action::Key{std::move(*key)};
}

ActionRead<NativeBrowserAction> read_move(const json& body) {
  native_action::Move move;
  if (body_member(body, "selector") != nullptr) {
    auto selector = body_selector(body);
    if (!selector) return refuse_action(selector.error());
    move.selector = std::move(*selector);
  }
  const auto x = optional_body_number(body, "x", 0, 0, max_pointer_x, BrowserRejection::invalid_coordinate);
  if (!x) return refuse_action(x.error());
  const auto y = optional_body_number(body, "y", 0, 0, max_pointer_y, BrowserRejection::invalid_coordinate);
  if (!y) return refuse_action(y.error());
  move.x = *x;
  move.y = *y;
  return move;
}

ActionRead<NativeBrowserAction> read_navigate(const json& body, const AgentBrowserContext& context) {
  const json* url = body_member(body, "url");
  if (url == nullptr || !url->is_string()) return refuse_action(BrowserRejection::invalid_url);
  auto checked = check_agent_browser_url(url->get_ref<const std::string&>(), context);
  if (!checked) return refuse_action(checked.error());
  return native_action::Open{std::move(*checked)};
}

ActionRead<NativeBrowserAction> read_open(const json& body, const AgentBrowserContext& context) {
  auto target = open_target_url(body, context);
  if (!target) return refuse_action(target.error());
  return native_action::Open{std::move(*target)};
}

ActionRead<NativeBrowserAction> read_open_external(const json& body, const AgentBrowserContext& context) {
  auto target = open_target_url(body, context);
  if (!target) return refuse_action(target.error());
  const auto parsed = platform::parse_web_url(*target);
  if (!parsed) return refuse_action(BrowserRejection::invalid_url);
  if (parsed->scheme != "http" && parsed->scheme != "https") return refuse_action(BrowserRejection::disallowed_url);
  return native_action::OpenExternal{std::move(*target)};
}

ActionRead<NativeBrowserAction> read_resize(const json& body) {
  const auto width = required_body_number(body, "width", 320, max_pointer_x, BrowserRejection::invalid_viewport);
  if (!width) return refuse_action(width.error());
  const auto height = required_body_number(body, "height", 240, max_pointer_y, BrowserRejection::invalid_viewport);
  if (!height) return refuse_action(height.error());
  return native_action::Resize{*width, *height};
}

ActionRead<NativeBrowserAction> read_scroll(const json& body) {
  const auto x =
      optional_body_number(body, "x", 0, -max_scroll_delta, max_scroll_delta, BrowserRejection::invalid_scroll);
  if (!x) return refuse_action(x.error());
  const auto y = optional_body_number(body, "y", default_scroll_y, -max_scroll_delta, max_scroll_delta,
                                      BrowserRejection::invalid_scroll);
  if (!y) return refuse_action(y.error());
  return native_action::Scroll{*x, *y};
}

ActionRead<NativeBrowserAction> read_type(const json& body) {
  auto selector = body_selector(body);
  if (!selector) return refuse_action(selector.error());
  auto text = bounded_body_text(body_member(body, "text"), 0, max_agent_text_chars, BrowserRejection::invalid_text);
  if (!text) return refuse_action(text.error());
  return native_action::Type{std::move(*selector), std::move(*text)};
}

ActionRead<NativeBrowserAction> read_wait(const json& body) {
  const auto milliseconds =
      required_body_number(body, "milliseconds", 0, max_wait_milliseconds, BrowserRejection::invalid_wait);
  if (!milliseconds) return refuse_action(milliseconds.error());
  return native_action::Wait{*milliseconds};
}

}  // namespace

std::string agent_preview_root(const AgentBrowserContext& context) {
  return fmt::format("http://127.0.0.1:{}/preview/{}/{}/", context.port, context.session_id, context.preview_token);
}

std::expected<NativeBrowserAction, BrowserRejection> read_native_browser_action(const json& body,
                                                                                const AgentBrowserContext& context) {
  if (!body.is_object()) return refuse_action(BrowserRejection::invalid_action);
  const json* name_member = body_member(body, "action");
  if (name_member == nullptr || !name_member->is_string()) return refuse_action(BrowserRejection::invalid_action);
  const std::string_view name = name_member->get_ref<const std::string&>();

  struct Kind {
    std::string_view name;
    std::initializer_list<std::string_view> members;
  };
  static const Kind kinds[] = {
      {"click", {"action", "selector"}},
      {"close", {"action"}},
      {"console", {"action"}},
      {"key", {"action", "key"}},
      {"move", {"action", "selector", "x", "y"}},
      {"navigate", {"action", "url"}},
      {"open", {"action", "url"}},
      {"open_external", {"action", "url"}},
      {"resize", {"action", "width", "height"}},
      {"scroll", {"action", "x", "y"}},
      {"snapshot", {"action"}},
      {"type", {"action", "selector", "text"}},
      {"wait", {"action", "milliseconds"}},
  };
  const auto kind = std::ranges::find(kinds, name, &Kind::name);
  if (kind == std::end(kinds) || !only_members_of(body, kind->members))
    return refuse_action(BrowserRejection::invalid_action);

  if (name == "click") return read_click(body);
  if (name == "close") return native_action::Close{};
  if (name == "console") return native_action::Console{};
  if (name == "key") return read_key(body);
  if (name == "move") return read_move(body);
  if (name == "navigate") return read_navigate(body, context);
  if (name == "open") return read_open(body, context);
  if (name == "open_external") return read_open_external(body, context);
  if (name == "resize") return read_resize(body);
  if (name == "scroll") return read_scroll(body);
  if (name == "snapshot") return native_action::Snapshot{};
  if (name == "type") return read_type(body);
  return read_wait(body);
}

// Only written: a result goes to the agent's tool and is never read back.
const support::RecordReader<AgentConsoleEntry>& record_reader(support::Tag<AgentConsoleEntry>) {
  using R = AgentConsoleEntry;
  using support::written_field;
  static const support::RecordReader<R> table("AgentConsoleEntry", support::UnknownKeys::ignore,
                                              {written_field("args", &R::args), written_field("level", &R::level)});
  return table;
}

const support::RecordReader<NativeBrowserResult>& record_reader(support::Tag<NativeBrowserResult>) {
  using R = NativeBrowserResult;
  using support::left_out_when_none;
  using support::written_field;
  static const support::RecordReader<R> table(
      "NativeBrowserResult", support::UnknownKeys::ignore,
      {left_out_when_none(written_field("console", &R::console)),
       left_out_when_none(written_field("imageBase64", &R::image_base64)), written_field("message", &R::message),
       left_out_when_none(written_field("snapshot", &R::snapshot)),
       left_out_when_none(written_field("title", &R::title)), left_out_when_none(written_field("url", &R::url))});
  return table;
}

json write_native_browser_result(const NativeBrowserResult& result) { return support::write_record<json>(result); }

}  // namespace brindlemoor::browser
