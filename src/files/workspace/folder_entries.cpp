#include "files/workspace/folder_entries.hpp"

#include "support/random/uuid.hpp"

#include <cerrno>

namespace brindlemoor::files {
namespace {

constexpr std::string_view save_temporary_prefix = ".brindlemoor-write-";
constexpr std::string_view save_temporary_suffix = ".tmp";

}  // namespace

std::string save_temporary_name() {
  return std::string(save_temporary_prefix) + support::new_uuid_text() + std::string(save_temporary_suffix);
}

bool is_save_temporary_name(std::string_view name) {
  if (!name.starts_with(save_temporary_prefix) || !name.ends_with(save_temporary_suffix)) return false;
  name.remove_prefix(save_temporary_prefix.size());
  name.remove_suffix(save_temporary_suffix.size());
  // Only the lower-case hyphenated form a save writes, nothing else that reads as a UUID.
  const auto id = name.size() == 36 ? support::parse_uuid(name) : std::nullopt;
  return id && support::to_string(*id) == name;
}

bool entry_vanished(int error_number) { return error_number == ENOENT; }

}  // namespace brindlemoor::files
