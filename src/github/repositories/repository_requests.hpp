#pragma once
// The requests of the repository commands. Undeclared keys are passed over;
// members are in declared order, which is also the order of the array form.

#include "projects/creation/initial_terminals.hpp"
#include "support/json/json_reader.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::github {

struct ConnectRepositoryRequest {
  std::string remote_name;  // trimmed before use
  std::string remote_url;
  std::string workspace_id;
  bool operator==(const ConnectRepositoryRequest&) const = default;
};
const support::RecordReader<ConnectRepositoryRequest>& record_reader(support::Tag<ConnectRepositoryRequest>);

struct CloneRepositoryRequest {
  bool create_initial_commit = false;
  std::string name;
  std::string path;  // absolute; nothing may exist there yet
  std::optional<std::string> permission_mode;
  std::string repository;
  bool start_workspace = true;
  std::vector<projects::TerminalSelection> terminals;
  bool operator==(const CloneRepositoryRequest&) const = default;
};
const support::RecordReader<CloneRepositoryRequest>& record_reader(support::Tag<CloneRepositoryRequest>);

enum class RepositoryVisibility { private_repository, public_repository };
inline constexpr std::array<std::string_view, 2> repository_visibility_names = {"private", "public"};
constexpr std::span<const std::string_view> enum_names(support::Tag<RepositoryVisibility>) {
  return repository_visibility_names;
}

struct CreateRepositoryRequest {
  std::string description;  // empty: none
  std::string name;
  std::optional<std::string> owner;  // none: the signed-in account
  RepositoryVisibility visibility = RepositoryVisibility::private_repository;
  std::string workspace_id;
  bool operator==(const CreateRepositoryRequest&) const = default;
};
const support::RecordReader<CreateRepositoryRequest>& record_reader(support::Tag<CreateRepositoryRequest>);

}  // namespace brindlemoor::github
