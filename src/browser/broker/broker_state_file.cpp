#include "browser/broker/broker_state_file.hpp"

#include "platform/atomic_file.hpp"
#include "platform/file_bytes.hpp"
#include "browser/bridge/browser_bridge.hpp"
#include "support/json/json_reader.hpp"
#include "support/random/random_text.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::browser {
namespace {

constexpr std::size_t max_state_file_bytes = 16'384;

}  // namespace

std::string broker_state_text(std::string_view preview_token, std::uint16_t port, std::string_view token) {
  return support::write_record<nlohmann::ordered_json>(
             BrokerStateFile{.port = port, .token = std::string(token), .preview_token = std::string(preview_token)})
      .dump();
}

bool broker_state_target_usable(const std::filesystem::path& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return true;
  return !S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode);
}

bool write_broker_state_file(const std::filesystem::path& data_folder, std::string_view text) {
  const int folder = ::open(data_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const std::string temporary = fmt::format(".{}.{}.tmp", broker_state_file_name, support::random_hex(8));
  // It holds this run's port and tokens, which the agents' tools read: it is on
  // disk before the broker is announced, so that no reader finds it empty or
  // half written after the machine went down.
  const auto written = platform::replace_file_atomically_at(
      folder, std::string(broker_state_file_name), temporary, text,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, platform::Durability::flushed);
  ::close(folder);
  return written.has_value();
}

void remove_broker_state_file_if_ours(const std::filesystem::path& state_file, std::string_view token) {
  const auto text = platform::read_file_bytes(state_file, max_state_file_bytes + 1);
  if (!text || text->size() > max_state_file_bytes) return;
  const auto state = nlohmann::json::parse(*text, nullptr, false);
  if (!state.is_object()) return;
  const auto found = state.find("token");
  if (found == state.end() || !found->is_string()) return;
  if (!secrets_equal(found->get_ref<const std::string&>(), token)) return;
  std::error_code ignored;
  std::filesystem::remove(state_file, ignored);
}

bool secrets_equal(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace brindlemoor::browser
