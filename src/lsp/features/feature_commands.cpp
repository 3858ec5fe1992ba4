#include "lsp/features/feature_commands.hpp"

#include "lsp/common/command_answers.hpp"
#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/common/request_records.hpp"
#include "lsp/common/workspace_lookup.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "support/random/uuid.hpp"

#include <chrono>
#include <functional>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;
using Check = std::expected<void, std::string>;

constexpr std::size_t new_name_limit = 512;
constexpr std::uint32_t tab_size_limit = 16;
constexpr std::size_t context_codes_limit = 32;
constexpr std::size_t context_code_limit = 256;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// One feature: its name and method, its checks before and after the
// workspace lookup, and its parameters besides the document.
struct FeatureSpec {
  std::string_view feature;
  std::string_view method;
};

template <class Request>
struct FeatureShape {
  std::function<Check(const Request&)> before_workspace;
  std::function<Check(const Request&)> after_workspace;
  std::function<json(const Request&)> params;
};

template <class Request>
std::expected<json, std::string> start_feature(core::ApplicationState& state, const Request& request,
                                               const FeatureSpec& spec, const FeatureShape<Request>& shape) {
  if (shape.before_workspace) {
    if (auto checked = shape.before_workspace(request); !checked) return std::unexpected(checked.error());
  }
  auto root = resolve_lsp_workspace_root(state, request.workspace_id);
  if (!root) return std::unexpected(std::move(root.error()));
  if (shape.after_workspace) {
    if (auto checked = shape.after_workspace(request); !checked) return std::unexpected(checked.error());
  }
  auto params = shape.params(request);
  auto document = resolve_workspace_document_path(*root, request.relative_path);
  if (!document) return std::unexpected(std::move(document.error()));
  auto uri = path_to_file_uri(*document);
  if (!uri) return std::unexpected(std::move(uri.error()));
  params["textDocument"] = {{"uri", *uri}};
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  return start_lsp_feature_request(
      **manager, {request.workspace_id, request.language, request.session_id, request.request_id, request.relative_path,
                  request.document_version, request.generation, std::string(spec.feature), std::string(spec.method),
                  std::move(params)});
}

Check position_check(const auto& request) { return validate_lsp_position(request.position); }

json position_params(const auto& request) { return {{"position", lsp_position_to_json(request.position)}}; }

Check rename_name_check(const LspRenameRequest& request) {
  if (request.new_name.empty() || request.new_name.size() > new_name_limit || has_nul(request.new_name)) {
    return lsp_error("LSP rename name is invalid");
  }
  return {};
}

Check tab_size_check(const LspFormattingRequest& request) {
  if (request.tab_size == 0 || request.tab_size > tab_size_limit) return lsp_error("LSP tab size is invalid");
  return {};
}

Check context_codes_check(const LspCodeActionsRequest& request) {
  if (!request.context_codes) return {};
  const auto& codes = *request.context_codes;
  const bool valid = codes.size() <= context_codes_limit && std::ranges::all_of(codes, [](const std::string& code) {
                       return !code.empty() && code.size() <= context_code_limit && !has_nul(code);
                     });
  if (!valid) return lsp_error("LSP code action context is invalid");
  return {};
}

json code_action_params(const LspCodeActionsRequest& request) {
  json diagnostics = json::array();
  for (const auto& code : request.context_codes.value_or(std::vector<std::string>{})) {
    diagnostics.push_back({{"code", code}});
  }
  return {{"context", {{"diagnostics", std::move(diagnostics)}}}, {"range", lsp_range_to_json(request.range)}};
}

// Binds the start commands, which share their text for a lost blocking job.
class FeatureStartBinder {
 public:
  explicit FeatureStartBinder(ipc::CommandTable& table)
      : bind_(table, ipc::PlainFailure{"language server feature start failed"}) {}

  template <class Request>
  void operator()(std::string_view command, FeatureSpec spec, FeatureShape<Request> shape) {
    bind_(command, [spec, shape = std::move(shape)](core::ApplicationState& state, const Request& request) {
      return lsp_answer(start_feature(state, request, spec, shape));
    });
  }

 private:
  ipc::CommandBinder bind_;
};

std::expected<json, std::string> poll_feature(core::ApplicationState& state, const LspFeaturePollRequest& request) {
  if (auto checked = visible_lsp_workspace_check(state, request.workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!support::parse_uuid(request.request_id) || !support::parse_uuid(request.session_id)) {
    return lsp_error("LSP feature poll request is invalid");
  }
  const auto timeout = request.timeout_ms.value_or(0);
  if (auto checked = check_poll_timeout(timeout); !checked) return std::unexpected(std::move(checked.error()));
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  return poll_lsp_feature(**manager, {request.workspace_id, request.session_id, request.request_id, request.page,
                                      std::chrono::milliseconds(timeout)});
}

std::expected<json, std::string> cancel_feature(core::ApplicationState& state, const LspFeatureCancelRequest& request) {
  if (auto checked = check_lsp_workspace_id(request.workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!support::parse_uuid(request.request_id) || !support::parse_uuid(request.session_id)) {
    return lsp_error("LSP feature cancellation request is invalid");
  }
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto cancelled = cancel_lsp_feature(**manager, {request.workspace_id, request.session_id, request.request_id});
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  return json(*cancelled);
}

}  // namespace

void register_feature_commands(ipc::CommandTable& table) {
  using Position = LspFeaturePositionRequest;
  const FeatureShape<Position> at_position{position_check<Position>, {}, position_params<Position>};
  FeatureStartBinder bind_start(table);
  bind_start("phase_four_lsp_start_hover", {"hover", "textDocument/hover"}, at_position);
  bind_start("phase_four_lsp_start_completion", {"completion", "textDocument/completion"}, at_position);
  bind_start("phase_four_lsp_start_definition", {"definition", "textDocument/definition"}, at_position);
  bind_start("phase_four_lsp_start_references", {"references", "textDocument/references"},
             FeatureShape<LspReferencesRequest>{
                 position_check<LspReferencesRequest>, {}, [](const LspReferencesRequest& request) {
                   auto params = position_params(request);
                   params["context"] = {{"includeDeclaration", request.include_declaration}};
                   return params;
                 }});
  bind_start("phase_four_lsp_start_rename", {"rename", "textDocument/rename"},
             FeatureShape<LspRenameRequest>{position_check<LspRenameRequest>, rename_name_check,
                                            [](const LspRenameRequest& request) {
                                              auto params = position_params(request);
                                              params["newName"] = request.new_name;
                                              return params;
                                            }});
  bind_start("phase_four_lsp_start_formatting", {"formatting", "textDocument/formatting"},
             FeatureShape<LspFormattingRequest>{
                 {}, tab_size_check, [](const LspFormattingRequest& request) {
                   return json{{"options", {{"insertSpaces", request.insert_spaces}, {"tabSize", request.tab_size}}}};
                 }});
  bind_start("phase_four_lsp_start_code_actions", {"code-actions", "textDocument/codeAction"},
             FeatureShape<LspCodeActionsRequest>{
                 [](const LspCodeActionsRequest& request) { return validate_lsp_range(request.range); },
                 context_codes_check, code_action_params});

  ipc::CommandBinder bind_poll(table, ipc::PlainFailure{"language server feature poll failed"});
  bind_poll("phase_four_lsp_poll_feature", [](core::ApplicationState& state, const LspFeaturePollRequest& request) {
    return lsp_answer(poll_feature(state, request));
  });
  ipc::CommandBinder bind_cancel(table, ipc::PlainFailure{"language server feature cancellation failed"});
  bind_cancel("phase_four_lsp_cancel_feature",
              [](core::ApplicationState& state, const LspFeatureCancelRequest& request) {
                return lsp_answer(cancel_feature(state, request));
              });
}

}  // namespace brindlemoor::lsp
