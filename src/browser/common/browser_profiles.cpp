#include "browser/common/browser_profiles.hpp"

#include "platform/file_bytes.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

// Whether the folder's own metadata can still be read.
bool still_there(const fs::path& profile) {
  std::error_code error;
  static_cast<void>(fs::symlink_status(profile, error));
  return !error;
}

bool is_real_folder(const fs::path& profile) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(profile, error)) && !error;
}

}  // namespace

std::string new_profile_folder_name(const support::Uuid& owner_id, bool agent) {
  std::string name = agent ? "phase9-agent-" : "phase9-preview-";
  name += support::to_string(owner_id);
  name += '-';
  for (const char digit : support::to_string(support::new_uuid_v4())) {
    if (digit != '-') name += digit;
  }
  return name;
}

std::string new_preview_profile_folder_name(std::string_view preview_id) {
  static std::atomic<std::uint64_t> counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  return fmt::format("{}-{}-{}", preview_id, millis, counter.fetch_add(1));
}

std::string profile_marker_text(const support::Uuid& owner_id) {
  return "brindlemoor phase9 owned profile " + support::to_string(owner_id) + "\n";
}

bool write_profile_ownership_marker(const fs::path& profile, const support::Uuid& owner_id) {
  return platform::write_file_bytes(profile / profile_marker_name, profile_marker_text(owner_id)).has_value();
}

ProfileRemovalSteps system_profile_removal_steps() {
  return {
      .remove_all =
          [](const fs::path& profile) {
            std::error_code error;
            fs::remove_all(profile, error);
            return !error;
          },
      // A back-off: the browser that held the folder is still ending, and
      // nothing tells when it lets go of its files.
      .pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

bool remove_browser_profile_dir(const fs::path& profile, const support::Uuid& owner_id,
                                const ProfileRemovalSteps& steps) {
  for (int attempt = 0; attempt < profile_removal_tries; ++attempt) {
    if (!still_there(profile)) return true;
    if (steps.remove_all(profile)) return true;
    // Not through a link: the marker belongs in a folder of our own.
    if (is_real_folder(profile)) static_cast<void>(write_profile_ownership_marker(profile, owner_id));
    steps.pause(profile_removal_pause);
  }
  return !still_there(profile);
}

}  // namespace brindlemoor::browser
