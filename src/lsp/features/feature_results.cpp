#include "lsp/features/feature_results.hpp"

#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/common/lsp_records.hpp"
#include "lsp/sessions/jsonrpc_framing.hpp"
#include "support/text/utf8.hpp"

#include <cstddef>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;
using Decoded = std::expected<FeatureResult, std::string>;

constexpr std::size_t hover_limit = 16'384;
constexpr std::size_t list_limit = 100;
constexpr std::size_t edits_per_file_limit = 1000;
constexpr std::size_t label_limit = 512;
constexpr std::size_t detail_limit = 8192;
constexpr std::size_t documentation_limit = 16'384;
constexpr std::size_t insert_text_limit = 8192;
constexpr std::size_t title_limit = 8192;
constexpr std::size_t kind_limit = 256;

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// A text member, or none, cut to `limit`; a cut sets `truncated`.
std::optional<std::string> cut_or_none(const std::optional<std::string>& text, std::size_t limit, bool& truncated) {
  if (!text) return std::nullopt;
  auto cut = cut_text(*text, limit);
  truncated = truncated || cut.cut;
  return std::move(cut.text);
}

// An item of a completion list as the editor receives it.
struct CompletionEntry {
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  std::optional<std::string> insert_text;
  std::string label;
  std::optional<LspTextEdit> text_edit;
};

const support::RecordReader<CompletionEntry>& record_reader(support::Tag<CompletionEntry>) {
  using R = CompletionEntry;
  using support::written_field;
  static const support::RecordReader<R> table(
      "CompletionEntry", support::UnknownKeys::ignore,
      {written_field("detail", &R::detail), written_field("documentation", &R::documentation),
       written_field("insertText", &R::insert_text), written_field("label", &R::label),
       written_field("textEdit", &R::text_edit)});
  return table;
}

Decoded hover(const json& result) {
  std::vector<std::string> texts;
  if (result.is_object() && result.contains("contents")) {
    const auto& contents = result["contents"];
    if (contents.is_array()) {
      for (const auto& element : contents) {
        if (auto text = markup_text(element)) texts.push_back(std::move(*text));
      }
    } else if (auto text = markup_text(contents)) {
      texts.push_back(std::move(*text));
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += "\n\n";
    joined += texts[i];
  }
  auto cut = cut_text(joined, hover_limit);
  json range = nullptr;
  if (result.is_object() && result.contains("range")) {
    if (auto read = read_checked_lsp_range(result["range"])) range = lsp_range_to_json(*read);
  }
  return FeatureResult{{{"contents", cut.text}, {"feature", "hover"}, {"format", "markdown"}, {"range", range}},
                       cut.cut};
}

Decoded completion(const json& result) {
  const json empty = json::array();
  const json* items = &empty;
  if (result.is_object() && result.contains("items") && result["items"].is_array()) {
    items = &result["items"];
  } else if (result.is_array()) {
    items = &result;
  }
  bool truncated = items->size() > list_limit;
  json out = json::array();
  std::size_t examined = 0;
  for (const auto& item : *items) {
    if (examined++ == list_limit) break;
    if (!item.is_object()) return lsp_error("malformed completion item");
    if (!item.contains("label") || !item["label"].is_string()) return lsp_error("completion item label is missing");
    const auto label = support::trim_white_space(item["label"].get_ref<const std::string&>());
    if (label.empty()) continue;
    auto cut_label = cut_text(label, label_limit);
    truncated = truncated || cut_label.cut;

    CompletionEntry entry;
    entry.label = std::move(cut_label.text);
    entry.detail =
        cut_or_none(item.contains("detail") ? markup_text(item["detail"]) : std::nullopt, detail_limit, truncated);
    entry.documentation =
        cut_or_none(item.contains("documentation") ? markup_text(item["documentation"]) : std::nullopt,
                    documentation_limit, truncated);
    std::optional<std::string> insert_text;
    if (item.contains("insertText") && item["insertText"].is_string()) insert_text = item["insertText"];
    entry.insert_text = cut_or_none(insert_text, insert_text_limit, truncated);
    if (item.contains("textEdit")) {
      if (auto edit = decode_lsp_text_edit(item["textEdit"])) {
        entry.text_edit = std::move(edit->edit);
        truncated = truncated || edit->cut;
      }
    }
    out.push_back(support::write_record<json>(entry));
  }
  return FeatureResult{{{"feature", "completion"}, {"items", std::move(out)}}, truncated};
}

Decoded locations(std::string_view feature, const json& result, const std::filesystem::path& root) {
  std::vector<const json*> elements;
  if (result.is_array()) {
    for (const auto& element : result) elements.push_back(&element);
  } else if (result.is_object()) {
    elements.push_back(&result);
  }
  json out = json::array();
  for (std::size_t i = 0; i < elements.size() && i < list_limit; ++i) {
    const json& element = *elements[i];
    if (!element.is_object()) return lsp_error("malformed LSP location");
    const json* uri = nullptr;
    if (element.contains("uri") && element["uri"].is_string()) {
      uri = &element["uri"];
    } else if (element.contains("targetUri") && element["targetUri"].is_string()) {
      uri = &element["targetUri"];
    }
    if (uri == nullptr) return lsp_error("LSP location URI is missing");
    const json* range_value = element.contains("range")                  ? &element["range"]
                              : element.contains("targetSelectionRange") ? &element["targetSelectionRange"]
                                                                         : nullptr;
    if (range_value == nullptr) return lsp_error("LSP location range is missing");
    const auto range = read_checked_lsp_range(*range_value);
    if (!range) return lsp_error("malformed LSP location range");
    auto path = workspace_relative_path_from_uri(root, uri->get_ref<const std::string&>());
    if (!path) return lsp_error("LSP location is outside the workspace");
    out.push_back({{"range", lsp_range_to_json(*range)}, {"relativePath", std::move(*path)}});
  }
  return FeatureResult{{{"feature", feature}, {"locations", std::move(out)}}, elements.size() > list_limit};
}

// At most 1000 edits examined; undecodable ones skipped.
json text_edits(const json& value, bool& truncated) {
  json out = json::array();
  if (!value.is_array()) return out;
  if (value.size() > edits_per_file_limit) truncated = true;
  std::size_t examined = 0;
  for (const auto& element : value) {
    if (examined++ == edits_per_file_limit) break;
    if (auto edit = decode_lsp_text_edit(element)) {
      out.push_back(lsp_text_edit_to_json(edit->edit));
      truncated = truncated || edit->cut;
    }
  }
  return out;
}

// The file changes of a workspace edit's `changes` member.
std::expected<json, std::string> file_changes(const json& edit, std::string_view outside_text,
                                              const std::filesystem::path& root, bool& truncated) {
  json out = json::array();
  if (!edit.is_object() || !edit.contains("changes") || !edit["changes"].is_object()) return out;
  const auto& changes = edit["changes"];
  if (changes.size() > list_limit) truncated = true;
  std::size_t files = 0;
  for (const auto& [uri, edits] : changes.items()) {
    if (files++ == list_limit) break;
    auto path = workspace_relative_path_from_uri(root, uri);
    if (!path) return std::unexpected(std::string(outside_text));
    out.push_back({{"edits", text_edits(edits, truncated)}, {"relativePath", std::move(*path)}});
  }
  return out;
}

Decoded rename(const json& result, const std::filesystem::path& root) {
  bool truncated = false;
  auto changes = file_changes(result, "LSP rename edit is outside the workspace", root, truncated);
  if (!changes) return std::unexpected(std::move(changes.error()));
  return FeatureResult{{{"changes", std::move(*changes)}, {"feature", "rename"}}, truncated};
}

Decoded formatting(const json& result) {
  if (!result.is_array()) return lsp_error("malformed formatting result");
  bool truncated = false;
  auto edits = text_edits(result, truncated);
  return FeatureResult{{{"edits", std::move(edits)}, {"feature", "formatting"}}, truncated};
}

Decoded code_actions(const json& result, const std::filesystem::path& root) {
  if (!result.is_array()) return lsp_error("malformed code action result");
  bool truncated = result.size() > list_limit;
  json out = json::array();
  std::size_t examined = 0;
  for (const auto& action : result) {
    if (examined++ == list_limit) break;
    if (!action.is_object()) return lsp_error("malformed code action");
    if (!action.contains("title") || !action["title"].is_string()) return lsp_error("code action title is missing");
    auto title = cut_text(action["title"].get_ref<const std::string&>(), title_limit);
    truncated = truncated || title.cut;
    json changes = json::array();
    if (action.contains("edit")) {
      auto decoded = file_changes(action["edit"], "LSP code action edit is outside the workspace", root, truncated);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      changes = std::move(*decoded);
    }
    const bool preferred =
        action.contains("isPreferred") && action["isPreferred"].is_boolean() && action["isPreferred"].get<bool>();
    std::optional<std::string> kind;
    if (action.contains("kind") && action["kind"].is_string()) {
      kind = cut_text(action["kind"].get_ref<const std::string&>(), kind_limit).text;
    }
    out.push_back({{"changes", std::move(changes)},
                   {"isPreferred", preferred},
                   {"kind", optional_text(kind)},
                   {"title", std::move(title.text)}});
  }
  return FeatureResult{{{"actions", std::move(out)}, {"feature", "code-actions"}}, truncated};
}

Decoded dispatch(std::string_view feature, const json& result, const std::filesystem::path& root) {
  if (feature == "hover") return hover(result);
  if (feature == "rename") return rename(result, root);
  if (feature == "completion") return completion(result);
  if (feature == "definition" || feature == "references") return locations(feature, result, root);
  if (feature == "formatting") return formatting(result);
  if (feature == "code-actions") return code_actions(result, root);
  return lsp_error("unsupported LSP feature");
}

}  // namespace

std::expected<FeatureResult, std::string> decode_feature_result(std::string_view feature, const json& result,
                                                                const std::filesystem::path& root) {
  auto decoded = dispatch(feature, result, root);
  if (!decoded) return decoded;
  decoded->encoded_bytes = decoded->record.dump(-1, ' ', false, json::error_handler_t::replace).size();
  if (decoded->encoded_bytes > lsp_message_limit)
    return lsp_error("language server feature result exceeds the 2MiB limit");
  return decoded;
}

}  // namespace brindlemoor::lsp
