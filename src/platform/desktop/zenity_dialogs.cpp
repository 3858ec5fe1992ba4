#include "platform/desktop/zenity_dialogs.hpp"

#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"

#include <mutex>

namespace brindlemoor::platform {
namespace {

// A dialog waits for its user as long as it takes.
constexpr auto dialog_time_limit = std::chrono::hours(24 * 365);
constexpr std::uint64_t max_dialog_output = 65'536;
constexpr int zenity_cancelled = 1;

// zenity takes everything before a filter's first "|" as its name.
std::string filter_label(std::string name) {
  std::string out;
  for (char c : name) {
    if (c == '|') {
      out += "\xC2\xA6";  // BROKEN BAR
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> zenity_save_arguments(const SaveDialogOptions& options) {
  std::vector<std::string> arguments = {"--save", "--title=" + options.title};
  // zenity takes the starting folder and the proposed name as one path; a
  // trailing slash names only the folder.
  if (options.folder || options.file_name) {
    std::string start = options.folder ? options.folder->string() : std::string();
    if (options.folder && (start.empty() || start.back() != '/')) start += '/';
    if (options.file_name) start += *options.file_name;
    arguments.push_back("--filename=" + start);
  }
  for (const auto& filter : options.filters) {
    std::string text = filter_label(filter.name) + " |";
    for (const auto& extension : filter.extensions) text += " *." + extension;
    arguments.push_back("--file-filter=" + text);
  }
  return arguments;
}

DialogOutcome ZenityDialogs::save_file(const SaveDialogOptions& options) {
  auto arguments = zenity_save_arguments(options);
  arguments.insert(arguments.begin(), "--file-selection");
  return run(std::move(arguments));
}

DialogOutcome ZenityDialogs::pick_folder() { return run({"--file-selection", "--directory"}); }

DialogOutcome ZenityDialogs::run(std::vector<std::string> arguments) const {
  if (!environment_.get("DISPLAY") && !environment_.get("WAYLAND_DISPLAY")) {
    return std::unexpected(DesktopError{DesktopFailure::unavailable, "no display for a file dialog"});
  }
  if (!find_program("zenity", environment_.overrides)) {
    return std::unexpected(DesktopError{DesktopFailure::unavailable, "zenity is not installed"});
  }

  ProcessInvocation invocation;
  invocation.program = "zenity";
  invocation.arguments = std::move(arguments);
  invocation.environment = environment_.overrides;
  invocation.working_folder = "/";
  invocation.time_limit = dialog_time_limit;
  invocation.max_output_bytes = max_dialog_output;

  // The path comes back as raw bytes: a file name need not be UTF-8.
  std::mutex mutex;
  std::string chosen;
  auto sink = [&](OutputStream stream, std::string_view bytes) {
    if (stream != OutputStream::standard_output) return;
    std::lock_guard lock(mutex);
    chosen.append(bytes);
  };
  auto run = run_captured_process(invocation, CancelFlag{}, sink);
  if (!run) {
    const auto& error = run.error();
    if (error.kind == ProcessRunError::Kind::failed && error.output.exit_code == zenity_cancelled &&
        !error.output.timed_out) {
      return std::optional<DialogChoice>();
    }
    return std::unexpected(DesktopError{DesktopFailure::failed, "the file dialog failed"});
  }
  if (run->truncated) return std::unexpected(DesktopError{DesktopFailure::failed, "the chosen path is too long"});
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  if (chosen.empty()) return std::optional<DialogChoice>();
  return std::optional<DialogChoice>(std::filesystem::path(chosen));
}

}  // namespace brindlemoor::platform
