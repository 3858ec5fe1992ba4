#include "terminals/sessions/terminal_spawn.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "platform/pty/console_command.hpp"
#include "platform/pty/pseudo_console.hpp"
#include "terminals/output/output_feed.hpp"
#include "terminals/output/viewer_pace.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_output.hpp"
#include "terminals/sessions/terminal_threads.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <utility>

namespace brindlemoor::terminals {
namespace {

// The name is `base`, or `base` followed by one blank and ASCII digits.
bool is_numbered_name(std::string_view name, std::string_view base) {
  if (base.empty() || !name.starts_with(base)) return false;
  const auto rest = name.substr(base.size());
  if (rest.empty()) return true;
  return rest.size() >= 2 && rest.front() == ' ' &&
         std::ranges::all_of(rest.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

platform::ConsoleCommand console_command(const TerminalLaunchRequest& request) {
  platform::ConsoleCommand command(request.program);
  for (const auto& argument : request.args) command.add_argument(argument);
  command.set_working_folder(request.working_folder.string());
  // Asking for true colour overrides an inherited NO_COLOR; the request's own still applies.
  const auto colour = request.environment.find("COLORTERM");
  if (colour != request.environment.end() && colour->second == "truecolor")
    command.remove_environment_value("NO_COLOR");
  // Launches take the marker of a nested agent session out of the variables
  // they build; the inherited environment must not bring it back.
  if (!request.environment.contains("CLAUDE_CODE_CHILD_SESSION")) {
    command.remove_environment_value("CLAUDE_CODE_CHILD_SESSION");
  }
  for (const auto& [name, value] : request.environment) command.set_environment_value(name, value);
  return command;
}

std::unexpected<ipc::CommandError> failed() { return std::unexpected(terminal_operation_failed()); }

using StartResult = std::expected<platform::ConsoleChild, std::string>;

// The program is started by its own exit watcher: a program is killed when
// the thread that started it ends, and this thread lives exactly as long as
// the program does. The watching begins once the session is registered.
bool start_exit_watcher(TerminalSession& session, platform::ConsoleChildSide child_side,
                        platform::ConsoleCommand command, std::promise<StartResult> started,
                        std::shared_future<void> registered) {
  return session.start_thread(
      exit_watcher_thread_name,
      [&session, child_side = std::optional(std::move(child_side)), command = std::move(command),
       started = std::move(started), registered = std::move(registered)](const std::stop_token&) mutable {
        auto child = child_side->spawn(command);
        // The session's controller alone keeps the terminal open from here on.
        child_side.reset();
        if (!child) {
          started.set_value(std::unexpected(std::move(child.error())));
          return;
        }
        started.set_value(*child);
        registered.wait();
        watch_terminal_exit(session, std::move(*child));
      });
}

}  // namespace

bool is_default_terminal_name(std::string_view kind, std::string_view name) {
  const auto names = agents::agent_terminal_facts(kind).names;
  return std::ranges::any_of(names, [&](std::string_view base) { return is_numbered_name(name, base); });
}

TerminalNameRules terminal_name_rules(const TerminalLaunchRequest& request) {
  const bool default_name = is_default_terminal_name(request.kind, request.name);
  const bool powershell = request.kind == "powershell";
  int mode = request.title_mode;
  if (mode == 2) {
    mode = default_name || (powershell && is_numbered_name(request.name, "PowerShell")) ? 0 : 1;
  } else if (mode != 0) {
    mode = 1;
  }
  if (mode == 1) {
    return {.prompt_title_tracker = false,
            .capture_titles = powershell || agents::agent_terminal_facts(request.kind).captures_titles,
            .keep_name = true};
  }
  // A terminal the user renamed after using it keeps following only announced titles.
  if (powershell || (request.has_user_input && !default_name)) {
    return {.prompt_title_tracker = false, .capture_titles = true, .keep_name = false};
  }
  return {.prompt_title_tracker = true, .capture_titles = true, .keep_name = false};
}

std::expected<void, ipc::CommandError> spawn_terminal_session(const std::shared_ptr<TerminalRegistry>& registry,
                                                              TerminalLaunchRequest request) {
  if (registry->shutting_down()) return std::unexpected(terminals_stopping());
  auto opened = platform::open_pseudo_console({request.rows, request.cols, 0, 0});
  if (!opened) return failed();
  auto& controller = opened->controller;

  const std::string terminal_id = request.terminal_id;
  // Made first, for the session owns the thread that starts its program.
  auto session = std::make_shared<TerminalSession>();
  std::promise<StartResult> started_promise;
  auto started = started_promise.get_future();
  std::promise<void> registered_promise;
  std::shared_future<void> registered = registered_promise.get_future().share();
  if (!start_exit_watcher(*session, std::move(opened->child_side), console_command(request), std::move(started_promise),
                          registered)) {
    return failed();
  }
  auto child = started.get();
  if (!child) {
    session->stop_threads();
    return failed();
  }
  // Until the session holds them, a failure ends the program and its watcher.
  const auto abandon = [&] {
    child->kill();
    registered_promise.set_value();
    session->stop_threads();
    return failed();
  };
  const auto pid = child->process_id();
  if (!pid) return abandon();
  auto killer = child->clone_killer();
  auto reader = controller.clone_reader();
  if (!reader) return abandon();
  auto writer = controller.take_writer();
  if (!writer) return abandon();

  auto fan_out = std::make_shared<OutputFanOut>();
  // A gathered answer is made before the reader waits for the window.
  static_assert(ViewerPace::gathered_answer + 3 * ViewerPace::least_read <= max_kept_output_bytes);
  fan_out->subscribe(std::make_shared<ViewerPace>(max_kept_output_bytes));
  if (request.output_followed) fan_out->subscribe(std::make_shared<OutputFeed>());
  const auto name_rules = terminal_name_rules(request);
  session->begin(SessionStart{.launch = std::move(request),
                              .name_rules = name_rules,
                              .pid = *pid,
                              .writer = std::move(*writer),
                              .console_master = std::move(controller),
                              .child_killer = std::move(killer),
                              .job = child->job(),
                              .output_fan_out = fan_out,
                              .output_base = registry->take_output_base()});

  // Torn down without the registry mutex: closing its job waits for its
  // program to go, and its threads for the terminal's end.
  auto replaced = registry->replace(terminal_id, session);
  registered_promise.set_value();
  if (!replaced) {
    // The shutdown began meanwhile and has taken, or is taking, every
    // session: this one would run on unseen, so it ends here.
    session->tear_down();
    return std::unexpected(std::move(replaced.error()));
  }
  if (*replaced) (*replaced)->tear_down();

  const bool reading = session->start_thread(
      reader_thread_name, [&session = *session, reader = std::move(*reader), fan_out](const std::stop_token&) mutable {
        pump_terminal_output(session, std::move(reader), *fan_out);
      });
  if (!reading && !session->torn_down()) {
    // No thread could be made; a session torn down meanwhile has its terminal
    // closed and needs no reader.
    registry->take_exact(terminal_id, *session);
    session->tear_down();
    return failed();
  }
  session->signal_change();
  return {};
}

}  // namespace brindlemoor::terminals
