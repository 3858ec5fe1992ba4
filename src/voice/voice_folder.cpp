#include "voice/voice_folder.hpp"

#include "platform/atomic_file.hpp"
#include "platform/errno_code.hpp"
#include "voice/speech_scripts.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

namespace brindlemoor::voice {

std::filesystem::path voice_folder(const std::filesystem::path& data_folder) { return data_folder / "voice"; }

std::filesystem::path interpreter_path(const std::filesystem::path& root) { return root / interpreter_entry; }

bool runtime_installed(const std::filesystem::path& root) {
  std::error_code ignored;
  return std::filesystem::exists(interpreter_path(root), ignored) &&
         std::filesystem::exists(root / language_model_entry, ignored);
}

std::expected<void, std::string> write_worker_script(const std::filesystem::path& root) {
  // The script only describes this program's own worker: a crash of the
  // machine leaves the old or the new one, and the next start writes it again.
  auto written = platform::replace_file_atomically(
      root / worker_script_name, speech_worker_script(),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, platform::Durability::this_run_only);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<platform::UniqueFd, std::string> open_log_for_append(const std::filesystem::path& root,
                                                                   std::string_view name) {
  const auto path = root / name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(platform::errno_code(errno).message());
  return platform::UniqueFd(fd);
}

}  // namespace brindlemoor::voice
