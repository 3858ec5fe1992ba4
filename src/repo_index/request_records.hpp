#pragma once
// The request records of the index commands, with their readers.

#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brindlemoor::repo_index {

using StartWorkspaceIndexRequest =
    support::SingleIdRequest<"StartWorkspaceIndexRequest", "workspaceId", support::UnknownKeys::refuse>;

using StopWorkspaceIndexRequest =
    support::SingleIdRequest<"StopWorkspaceIndexRequest", "workspaceId", support::UnknownKeys::refuse>;

struct PollWorkspaceIndexRequest {
  std::string workspace_id;
  std::optional<std::uint16_t> page_size;
  bool operator==(const PollWorkspaceIndexRequest&) const = default;
};
const support::RecordReader<PollWorkspaceIndexRequest>& record_reader(support::Tag<PollWorkspaceIndexRequest>);

struct InvalidateWorkspaceIndexRequest {
  std::string workspace_id;
  std::optional<std::string> relative_path;
  std::optional<bool> rescan;
  bool operator==(const InvalidateWorkspaceIndexRequest&) const = default;
};
const support::RecordReader<InvalidateWorkspaceIndexRequest>& record_reader(
    support::Tag<InvalidateWorkspaceIndexRequest>);

struct QueryWorkspaceIndexRequest {
  std::string workspace_id;
  std::string query;
  std::optional<std::uint16_t> limit;
  bool operator==(const QueryWorkspaceIndexRequest&) const = default;
};
const support::RecordReader<QueryWorkspaceIndexRequest>& record_reader(support::Tag<QueryWorkspaceIndexRequest>);

}  // namespace brindlemoor::repo_index
