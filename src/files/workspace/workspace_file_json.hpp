#pragma once
// The JSON forms of file views, keys in their declared order. Other file
// views (runs, threads) answer the same shape.

#include "files/workspace/workspace_reading.hpp"
#include "support/json/json_reader.hpp"

#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::files {

const support::RecordReader<FileContentResponse>& record_reader(support::Tag<FileContentResponse>);
const support::RecordReader<WorkspaceFileStat>& record_reader(support::Tag<WorkspaceFileStat>);
const support::RecordReader<WorkspaceDirectoryEntry>& record_reader(support::Tag<WorkspaceDirectoryEntry>);

nlohmann::ordered_json to_json(const FileContentResponse& file);
nlohmann::ordered_json to_json(const WorkspaceFileStat& stat);
nlohmann::ordered_json to_json(const std::vector<WorkspaceDirectoryEntry>& entries);

}  // namespace brindlemoor::files
