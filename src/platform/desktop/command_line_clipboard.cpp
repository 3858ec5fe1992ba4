#include "platform/desktop/command_line_clipboard.hpp"

#include "platform/desktop/detached_launch.hpp"
#include "platform/process/program_search.hpp"

#include <optional>

#include <sys/mman.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

// The tools return once they have read the text and handed the serving on.
constexpr auto clipboard_grace = std::chrono::seconds(10);

struct ClipboardTool {
  std::filesystem::path program;
  std::vector<std::string> argv;
};

std::optional<ClipboardTool> choose_tool(const ProgramEnvironment& environment) {
  if (environment.get("WAYLAND_DISPLAY")) {
    if (auto program = find_program("wl-copy", environment.overrides)) {
      return ClipboardTool{*program, {"wl-copy", "--type", "text/plain;charset=utf-8"}};
    }
  }
  if (environment.get("DISPLAY")) {
    if (auto program = find_program("xclip", environment.overrides)) {
      return ClipboardTool{*program, {"xclip", "-selection", "clipboard", "-in"}};
    }
  }
  return std::nullopt;
}

// A memory file holding the text, read from its start: the tool can take it
// at its own pace and no pipe can fill up or break.
class TextFile {
 public:
  explicit TextFile(std::string_view text) : fd_(memfd_create("bm-clipboard", MFD_CLOEXEC)) {
    std::size_t written = 0;
    while (fd_ >= 0 && written < text.size()) {
      const auto n = ::write(fd_, text.data() + written, text.size() - written);
      if (n <= 0) {
        close();
        return;
      }
      written += static_cast<std::size_t>(n);
    }
    if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) != 0) close();
  }
  ~TextFile() { close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int fd() const { return fd_; }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace

std::expected<void, DesktopError> CommandLineClipboard::write_text(std::string_view text) {
  const auto tool = choose_tool(environment_);
  if (!tool) {
    return std::unexpected(
        DesktopError{DesktopFailure::unavailable, "no clipboard tool (wl-copy or xclip) for this session"});
  }
  TextFile input(text);
  if (input.fd() < 0) return std::unexpected(DesktopError{DesktopFailure::failed, "the text could not be staged"});
  auto ended =
      launch_detached(DetachedProgram{tool->program, tool->argv, environment_.overrides, input.fd()}, clipboard_grace);
  if (!ended || !ended->has_value() || **ended != 0) {
    return std::unexpected(DesktopError{DesktopFailure::failed, "the clipboard tool failed"});
  }
  return {};
}

}  // namespace brindlemoor::platform
