#include "github/repositories/repository_requests.hpp"

namespace brindlemoor::github {

using support::defaulted_field;
using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<ConnectRepositoryRequest>& record_reader(Tag<ConnectRepositoryRequest>) {
  using R = ConnectRepositoryRequest;
  static const RecordReader<R> reader("ConnectRepositoryRequest", UnknownKeys::ignore,
                                      {field("remoteName", &R::remote_name), field("remoteUrl", &R::remote_url),
                                       field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<CloneRepositoryRequest>& record_reader(Tag<CloneRepositoryRequest>) {
  using R = CloneRepositoryRequest;
  static const RecordReader<R> reader(
      "CloneRepositoryRequest", UnknownKeys::ignore,
      {defaulted_field("createInitialCommit", &R::create_initial_commit, false), field("name", &R::name),
       field("path", &R::path), field("permissionMode", &R::permission_mode), field("repository", &R::repository),
       defaulted_field("startWorkspace", &R::start_workspace, true), projects::terminals_field(&R::terminals)});
  return reader;
}

const RecordReader<CreateRepositoryRequest>& record_reader(Tag<CreateRepositoryRequest>) {
  using R = CreateRepositoryRequest;
  static const RecordReader<R> reader("CreateRepositoryRequest", UnknownKeys::ignore,
                                      {field("description", &R::description), field("name", &R::name),
                                       field("owner", &R::owner), field("visibility", &R::visibility),
                                       field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::github
