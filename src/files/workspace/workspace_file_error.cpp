#include "files/workspace/workspace_file_error.hpp"

#include <cerrno>
#include <string>

namespace brindlemoor::files {

WorkspaceFileError workspace_file_error_from_io(std::error_code error) {
  return error == std::errc::no_such_file_or_directory ? file_errors::not_found : file_errors::io;
}

WorkspaceFileError workspace_file_error_from_errno(int error_number) {
  return workspace_file_error_from_io({error_number, std::generic_category()});
}

}  // namespace brindlemoor::files
