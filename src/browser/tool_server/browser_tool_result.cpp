#include "browser/tool_server/browser_tool_result.hpp"

#include <string>
#include <string_view>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

const json* string_member(const json& reply, std::string_view name) {
  const auto found = reply.find(name);
  return found != reply.end() && found->is_string() ? &*found : nullptr;
}

// Pieces of the text are set apart by one blank line.
void append_piece(std::string& text, std::string_view piece) {
  if (!text.empty()) text += "\n\n";
  text += piece;
}

std::string dump_text(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace

json format_browser_tool_result(const json& reply) {
  json content = json::array();
  if (const json* image = string_member(reply, "imageBase64")) {
    content.push_back({{"data", *image}, {"mimeType", "image/jpeg"}, {"type", "image"}});
  }
  std::string text;
  if (const json* message = string_member(reply, "message")) text = message->get<std::string>();
  if (const json* url = string_member(reply, "url")) append_piece(text, "URL: " + url->get<std::string>());
  if (const json* title = string_member(reply, "title")) append_piece(text, "Title: " + title->get<std::string>());
  if (const auto snapshot = reply.find("snapshot"); snapshot != reply.end())
    append_piece(text, dump_text(*snapshot, 2));
  if (const auto console = reply.find("console"); console != reply.end() && console->is_array() && !console->empty()) {
    std::string entries = "Console:\n";
    for (std::size_t i = 0; i < console->size(); ++i) {
      if (i > 0) entries += '\n';
      entries += dump_text((*console)[i], -1);
    }
    append_piece(text, entries);
  }
  if (text.empty()) text = "Browser action completed.";
  content.push_back({{"text", std::move(text)}, {"type", "text"}});
  return {{"content", std::move(content)}, {"isError", false}};
}

}  // namespace brindlemoor::browser
