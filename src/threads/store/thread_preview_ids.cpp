#include "threads/store/thread_preview_ids.hpp"

#include <array>
#include <cstdint>

#include "threads/store/thread_errors.hpp"

namespace brindlemoor::threads {

std::string thread_preview_key(std::string_view thread_id) {
  std::string key(thread_preview_key_prefix);
  key += thread_id;
  return key;
}

std::expected<support::Uuid, ipc::CommandError> thread_preview_session_id(std::string_view thread_id) {
  static constexpr std::array<std::uint8_t, 6> mask = {0xA5, 0xA5, 0x5A, 0x5A, 0xF0, 0x0D};
  auto id = support::parse_uuid(thread_id);
  if (!id) return std::unexpected(errors::invalid_argument());
  for (std::size_t i = 0; i < mask.size(); ++i) id->bytes[10 + i] ^= mask[i];
  return *id;
}

}  // namespace brindlemoor::threads
