#include "app/cleanup/browser_profile_cleanup.hpp"

#include "platform/browser/headless_chromium.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::app {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> profile_prefixes{"phase9-preview-", "phase9-agent-"};
constexpr std::string_view marker_name = ".brindlemoor-phase9-profile";
constexpr int max_removal_passes = 2400;
constexpr auto removal_pause = std::chrono::milliseconds(50);

bool is_real_folder(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return !error && fs::is_directory(status);
}

bool is_profile_uuid(std::string_view text) {
  if (text.size() != 32) return false;
  const auto id = support::parse_uuid(text);
  return id && id->version() == 4 && id->has_rfc4122_variant();
}

bool has_owned_name(std::string_view name, std::string_view run_id) {
  if (!support::is_valid_utf8(name)) return false;
  for (const auto prefix : profile_prefixes) {
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    if (!rest.starts_with(run_id)) return false;
    rest.remove_prefix(run_id.size());
    return rest.starts_with('-') && is_profile_uuid(rest.substr(1));
  }
  return false;
}

// The marker's whole content, read from a plain file (never through a link,
// never from a pipe) and no longer than `wanted` plus one byte.
bool marker_holds(const fs::path& path, std::string_view wanted) {
  const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) return false;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string content(wanted.size() + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t read = ::read(file.get(), content.data() + got, content.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  content.resize(got);
  return content == wanted;
}

}  // namespace

std::vector<fs::path> collect_owned_browser_profile_dirs(const fs::path& profiles_folder, std::string_view run_id) {
  std::vector<fs::path> owned;
  const std::string marker = "brindlemoor phase9 owned profile " + std::string(run_id) + "\n";
  std::error_code error;
  fs::directory_iterator listing(profiles_folder, error);
  if (error) return owned;
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (error) break;
    const auto& path = listing->path();
    if (has_owned_name(path.filename().native(), run_id) && is_real_folder(path) &&
        marker_holds(path / marker_name, marker)) {
      owned.push_back(path);
    }
  }
  return owned;
}

void remove_owned_browser_profiles(const fs::path& profiles_folder, std::string_view run_id) {
  std::error_code error;
  if (fs::directory_iterator(profiles_folder, error); error) return;  // not there, or not listable
  auto left = collect_owned_browser_profile_dirs(profiles_folder, run_id);
  for (int pass = 0; pass < max_removal_passes; ++pass) {
    std::erase_if(left, [](const fs::path& folder) {
      std::error_code failed;
      if (!fs::exists(fs::symlink_status(folder, failed))) return true;
      // Nothing keeps a running browser's profile from being removed here, and
      // one still shutting down would write it anew: it waits for the browser.
      if (platform::browser_runs_on_profile(folder)) return false;
      fs::remove_all(folder, failed);
      // A folder that went, or turned into something else meanwhile, is done with.
      return !failed || !is_real_folder(folder);
    });
    if (left.empty()) {
      fs::remove(profiles_folder, error);  // only when nothing else is in it
      return;
    }
    // A back-off: a browser still shutting down on a profile, or a folder
    // that resists removal, gives no sign when it lets go; the next pass
    // tries again after a pause.
    std::this_thread::sleep_for(removal_pause);
  }
}

}  // namespace brindlemoor::app
