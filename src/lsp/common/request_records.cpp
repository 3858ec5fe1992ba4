#include "lsp/common/request_records.hpp"

namespace brindlemoor::lsp {

using support::field;
using support::Field;
using support::UnknownKeys;

namespace {

// The seven document keys, then the record's own.
template <class R>
std::vector<Field<R>> with_document_fields(std::initializer_list<Field<R>> own) {
  std::vector<Field<R>> fields{
      field<R, std::string>("workspaceId", &R::workspace_id),
      field<R, std::string>("sessionId", &R::session_id),
      field<R, std::string>("requestId", &R::request_id),
      field<R, std::string>("relativePath", &R::relative_path),
      field<R, LspLanguage>("language", &R::language),
      field<R, std::uint64_t>("documentVersion", &R::document_version),
      field<R, std::uint64_t>("generation", &R::generation),
  };
  fields.insert(fields.end(), own.begin(), own.end());
  return fields;
}

}  // namespace

const RecordReader<LspDocumentRequest>& record_reader(Tag<LspDocumentRequest>) {
  static const RecordReader<LspDocumentRequest> reader(
      "LspDocumentRequest", UnknownKeys::refuse,
      {field("language", &LspDocumentRequest::language), field("relativePath", &LspDocumentRequest::relative_path),
       field("workspaceId", &LspDocumentRequest::workspace_id), field("text", &LspDocumentRequest::text),
       field("version", &LspDocumentRequest::version)});
  return reader;
}

const RecordReader<LspCloseDocumentRequest>& record_reader(Tag<LspCloseDocumentRequest>) {
  static const RecordReader<LspCloseDocumentRequest> reader(
      "LspCloseDocumentRequest", UnknownKeys::refuse,
      {field("language", &LspCloseDocumentRequest::language),
       field("relativePath", &LspCloseDocumentRequest::relative_path),
       field("workspaceId", &LspCloseDocumentRequest::workspace_id)});
  return reader;
}

const RecordReader<LspPollRequest>& record_reader(Tag<LspPollRequest>) {
  static const RecordReader<LspPollRequest> reader(
      "LspPollRequest", UnknownKeys::refuse,
      {field("timeoutMs", &LspPollRequest::timeout_ms), field("workspaceId", &LspPollRequest::workspace_id)});
  return reader;
}

const RecordReader<LspCancelRequest>& record_reader(Tag<LspCancelRequest>) {
  static const RecordReader<LspCancelRequest> reader(
      "LspCancelRequest", UnknownKeys::refuse,
      {field("requestId", &LspCancelRequest::request_id), field("sessionId", &LspCancelRequest::session_id),
       field("workspaceId", &LspCancelRequest::workspace_id)});
  return reader;
}

const RecordReader<LspFeaturePositionRequest>& record_reader(Tag<LspFeaturePositionRequest>) {
  using R = LspFeaturePositionRequest;
  static const RecordReader<R> reader("LspFeaturePositionRequest", UnknownKeys::refuse,
                                      with_document_fields<R>({field("position", &R::position)}));
  return reader;
}

const RecordReader<LspReferencesRequest>& record_reader(Tag<LspReferencesRequest>) {
  using R = LspReferencesRequest;
  static const RecordReader<R> reader(
      "LspReferencesRequest", UnknownKeys::refuse,
      with_document_fields<R>({field("position", &R::position), field("includeDeclaration", &R::include_declaration)}));
  return reader;
}

const RecordReader<LspRenameRequest>& record_reader(Tag<LspRenameRequest>) {
  using R = LspRenameRequest;
  static const RecordReader<R> reader(
      "LspRenameRequest", UnknownKeys::refuse,
      with_document_fields<R>({field("position", &R::position), field("newName", &R::new_name)}));
  return reader;
}

const RecordReader<LspFormattingRequest>& record_reader(Tag<LspFormattingRequest>) {
  using R = LspFormattingRequest;
  static const RecordReader<R> reader(
      "LspFormattingRequest", UnknownKeys::refuse,
      with_document_fields<R>({field("tabSize", &R::tab_size), field("insertSpaces", &R::insert_spaces)}));
  return reader;
}

const RecordReader<LspCodeActionsRequest>& record_reader(Tag<LspCodeActionsRequest>) {
  using R = LspCodeActionsRequest;
  static const RecordReader<R> reader(
      "LspCodeActionsRequest", UnknownKeys::refuse,
      with_document_fields<R>({field("range", &R::range), support::trailing_field("contextCodes", &R::context_codes)}));
  return reader;
}

const RecordReader<LspFeaturePollRequest>& record_reader(Tag<LspFeaturePollRequest>) {
  using R = LspFeaturePollRequest;
  static const RecordReader<R> reader(
      "LspFeaturePollRequest", UnknownKeys::refuse,
      {field("page", &R::page), field("requestId", &R::request_id), field("sessionId", &R::session_id),
       field("timeoutMs", &R::timeout_ms), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<LspFeatureCancelRequest>& record_reader(Tag<LspFeatureCancelRequest>) {
  using R = LspFeatureCancelRequest;
  static const RecordReader<R> reader(
      "LspFeatureCancelRequest", UnknownKeys::refuse,
      {field("requestId", &R::request_id), field("sessionId", &R::session_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<LspInstallRequest>& record_reader(Tag<LspInstallRequest>) {
  static const RecordReader<LspInstallRequest> reader("LspInstallRequest", UnknownKeys::refuse,
                                                      {field("language", &LspInstallRequest::language)});
  return reader;
}

}  // namespace brindlemoor::lsp
