#pragma once
// The request records of the language-server commands, with their readers.
// Every key is declared; any other key is refused. Fields are in declared
// order, which is also the order of the array form.

#include "lsp/common/lsp_records.hpp"
#include "lsp/features/document_sync.hpp"
#include "lsp/servers/lsp_language.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::lsp {

using support::RecordReader;
using support::Tag;

using LspWorkspaceRequest =
    support::SingleIdRequest<"LspWorkspaceRequest", "workspaceId", support::UnknownKeys::refuse>;

const RecordReader<LspDocumentRequest>& record_reader(Tag<LspDocumentRequest>);
const RecordReader<LspCloseDocumentRequest>& record_reader(Tag<LspCloseDocumentRequest>);

struct LspPollRequest {
  std::optional<std::uint64_t> timeout_ms;
  std::string workspace_id;
};
const RecordReader<LspPollRequest>& record_reader(Tag<LspPollRequest>);

struct LspCancelRequest {
  std::uint64_t request_id = 0;
  std::string session_id;
  std::string workspace_id;
};
const RecordReader<LspCancelRequest>& record_reader(Tag<LspCancelRequest>);

// The document a feature request is about, and the editor's view of it; its
// keys stand in the same object as the request's own.
struct LspFeatureDocument {
  std::string workspace_id;
  std::string session_id;
  std::string request_id;
  std::string relative_path;
  LspLanguage language = LspLanguage::typescript;
  std::uint64_t document_version = 0;
  std::uint64_t generation = 0;
};

struct LspFeaturePositionRequest : LspFeatureDocument {
  LspPosition position;
};
const RecordReader<LspFeaturePositionRequest>& record_reader(Tag<LspFeaturePositionRequest>);

struct LspReferencesRequest : LspFeatureDocument {
  LspPosition position;
  bool include_declaration = false;
};
const RecordReader<LspReferencesRequest>& record_reader(Tag<LspReferencesRequest>);

struct LspRenameRequest : LspFeatureDocument {
  LspPosition position;
  std::string new_name;
};
const RecordReader<LspRenameRequest>& record_reader(Tag<LspRenameRequest>);

struct LspFormattingRequest : LspFeatureDocument {
  std::uint32_t tab_size = 0;
  bool insert_spaces = false;
};
const RecordReader<LspFormattingRequest>& record_reader(Tag<LspFormattingRequest>);

struct LspCodeActionsRequest : LspFeatureDocument {
  LspRange range;
  std::optional<std::vector<std::string>> context_codes;
};
const RecordReader<LspCodeActionsRequest>& record_reader(Tag<LspCodeActionsRequest>);

struct LspFeaturePollRequest {
  std::optional<std::uint32_t> page;
  std::string request_id;
  std::string session_id;
  std::optional<std::uint64_t> timeout_ms;
  std::string workspace_id;
};
const RecordReader<LspFeaturePollRequest>& record_reader(Tag<LspFeaturePollRequest>);

struct LspFeatureCancelRequest {
  std::string request_id;
  std::string session_id;
  std::string workspace_id;
};
const RecordReader<LspFeatureCancelRequest>& record_reader(Tag<LspFeatureCancelRequest>);

struct LspInstallRequest {
  LspLanguage language = LspLanguage::typescript;
};
const RecordReader<LspInstallRequest>& record_reader(Tag<LspInstallRequest>);

}  // namespace brindlemoor::lsp
