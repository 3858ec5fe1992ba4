#pragma once
// The request records of the desktop file commands; undeclared keys are refused.

#include "support/json/json_reader.hpp"

#include <string>

namespace brindlemoor::app {

struct SaveWorkspaceFileAsRequest {
  std::string workspace_id;
  std::string suggested_relative_path;
  std::string content;
  bool operator==(const SaveWorkspaceFileAsRequest&) const = default;
};
const support::RecordReader<SaveWorkspaceFileAsRequest>& record_reader(support::Tag<SaveWorkspaceFileAsRequest>);

struct TerminalClipboardRequest {
  std::string text;
  bool operator==(const TerminalClipboardRequest&) const = default;
};
const support::RecordReader<TerminalClipboardRequest>& record_reader(support::Tag<TerminalClipboardRequest>);

}  // namespace brindlemoor::app
