#pragma once
// The requests of the GitHub Projects commands. Undeclared keys are passed
// over; members are in declared order, which is also the order of the array
// form.

#include "support/json/json_reader.hpp"

#include <optional>
#include <string>

namespace brindlemoor::github {

struct ProjectCatalogRequest {
  std::string workspace_id;
  std::optional<std::string> owner;
  std::optional<std::string> repository;  // any form the remote parser reads
  bool operator==(const ProjectCatalogRequest&) const = default;
};
const support::RecordReader<ProjectCatalogRequest>& record_reader(support::Tag<ProjectCatalogRequest>);

struct ProjectCreateRequest {
  std::string workspace_id;
  std::string owner;
  std::string title;  // compared and sent untrimmed
  std::optional<std::string> repository;
  bool operator==(const ProjectCreateRequest&) const = default;
};
const support::RecordReader<ProjectCreateRequest>& record_reader(support::Tag<ProjectCreateRequest>);

struct ProjectConfigureRequest {
  std::string project_id;
  std::string workspace_id;
  bool operator==(const ProjectConfigureRequest&) const = default;
};
const support::RecordReader<ProjectConfigureRequest>& record_reader(support::Tag<ProjectConfigureRequest>);

}  // namespace brindlemoor::github
