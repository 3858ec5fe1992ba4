#include "platform/browser/headless_chromium.hpp"

#include "platform/process/job_object.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process/running_processes.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

constexpr std::chrono::seconds setup_wait{5};

std::string profile_argument(const std::filesystem::path& profile) { return "--user-data-dir=" + profile.string(); }

// Chromium leaves a folder of its own in the temporary folder whenever it is
// ended rather than asked to quit, which is how every browser here ends: each
// browser gets a temporary folder of its own, which goes with the browser.
// It lies in the system's temporary folder, not in the profile: Chromium
// keeps a socket there, and a socket's path has at most 107 bytes.
std::optional<std::filesystem::path> make_temporary_folder() {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  std::string pattern = (base / "bm-chromium-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

std::vector<std::string> chromium_arguments(const BrowserSurfaceOptions& options) {
  std::vector<std::string> argv = {"chromium"};
  // Chromium refuses to start as root with its sandbox; any other user keeps it.
  if (::geteuid() == 0) argv.emplace_back("--no-sandbox");
  argv.insert(argv.end(), {"--headless=new", "--remote-debugging-pipe", profile_argument(options.profile),
                           "--no-first-run", "--no-default-browser-check", "--deny-permission-prompts",
                           fmt::format("--window-size={},{}", options.width, options.height)});
  argv.insert(argv.end(), options.extra_arguments.begin(), options.extra_arguments.end());
  argv.emplace_back("about:blank");
  return argv;
}

// The script runs in frames too unless it checks where it is.
std::string top_frame_only(std::string_view script) {
  return fmt::format("if (window === window.top) {{\n{}\n}}", script);
}

bool same_document(std::string_view navigation_type) {
  return navigation_type == "sameDocument" || navigation_type == "historySameDocument";
}

class HeadlessChromium final : public BrowserSurface {
 public:
  explicit HeadlessChromium(BrowserSurfaceOptions options) : options_(std::move(options)) {}
  ~HeadlessChromium() override { close(); }

  std::expected<void, BrowserSurfaceError> start(const std::filesystem::path& program) {
    auto commands = make_pipe();
    auto answers = make_pipe();
    if (!commands || !answers) return std::unexpected(BrowserSurfaceError::not_attached);
    ChildProcessSpec spec;
    spec.program = program;
    spec.argv = chromium_arguments(options_);
    spec.working_folder = options_.profile;
    auto temporary = make_temporary_folder();
    if (temporary) spec.environment = {{"TMPDIR", temporary->string()}};
    {
      std::lock_guard lock(mutex_);
      temporary_ = std::move(temporary);
    }
    spec.inherited_descriptors = {commands->read.get(), answers->write.get()};
    auto job = start_process_in_job(spec);
    if (!job) return std::unexpected(BrowserSurfaceError::not_attached);
    job_.emplace(std::move(*job));
    commands->read.reset();
    answers->write.reset();
    pipe_ = std::make_unique<DevToolsPipe>(std::move(commands->write), std::move(answers->read),
                                           [this](const DevToolsEvent& event) { handle(event); });
    if (!attach()) return std::unexpected(BrowserSurfaceError::not_attached);
    return {};
  }

  std::expected<nlohmann::json, DevToolsFailure> call(std::string_view method, const nlohmann::json& params,
                                                      std::chrono::milliseconds timeout) override {
    return pipe_->call(method, params, session_, timeout);
  }

  std::expected<nlohmann::json, DevToolsFault> call_with_message(std::string_view method, const nlohmann::json& params,
                                                                 std::chrono::milliseconds timeout) override {
    return pipe_->call_with_message(method, params, session_, timeout);
  }

  bool navigate(std::string_view url) override { return pipe_->post("Page.navigate", {{"url", url}}, session_); }

  std::expected<void, DevToolsFailure> set_viewport_size(int width, int height) override {
    auto done = call("Emulation.setDeviceMetricsOverride",
                     {{"width", width}, {"height", height}, {"deviceScaleFactor", 0}, {"mobile", false}}, setup_wait);
    if (!done) return std::unexpected(done.error());
    return {};
  }

  std::expected<std::string, DevToolsFailure> capture_jpeg(int quality, std::chrono::milliseconds timeout) override {
    auto answer = call(
        "Page.captureScreenshot",
        {{"format", "jpeg"}, {"quality", quality}, {"fromSurface", true}, {"captureBeyondViewport", false}}, timeout);
    if (!answer) return std::unexpected(answer.error());
    const auto data = answer->find("data");
    if (data == answer->end() || !data->is_string()) return std::unexpected(DevToolsFailure::invalid_response);
    return data->get<std::string>();
  }

  // The policy is a switch of the browser's start: once the browser answers,
  // every permission prompt is denied.
  bool confirm_permission_policy(std::chrono::milliseconds timeout) override {
    return pipe_->call("Browser.getVersion", nlohmann::json::object(), {}, timeout).has_value();
  }

  void set_position(int x, int y) override {
    std::lock_guard lock(mutex_);
    position_ = {x, y};
  }
  void set_visible(bool visible) override {
    std::lock_guard lock(mutex_);
    visible_ = visible;
  }
  bool visible() const override {
    std::lock_guard lock(mutex_);
    return visible_;
  }

  std::vector<pid_t> process_ids() const override {
    std::lock_guard lock(mutex_);
    return job_ ? job_->process_ids() : std::vector<pid_t>{};
  }

  void close() override {
    std::optional<JobObject> job;
    std::optional<std::filesystem::path> temporary;
    {
      std::lock_guard lock(mutex_);
      job = std::move(job_);
      job_.reset();
      temporary.swap(temporary_);
    }
    if (job) job->close();
    if (pipe_) pipe_->close();
    // Only once the browser is gone: it writes there until its end.
    if (temporary) {
      std::error_code ignored;
      std::filesystem::remove_all(*temporary, ignored);
    }
  }

 private:
  // The browser opens with one page; its DevTools session is the surface's.
  // Each step of the start may take what is left of the attach limit: a
  // busy machine makes a browser slow to answer, not wrong.
  std::chrono::milliseconds left() const {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return std::max(remaining, std::chrono::milliseconds(1));
  }

  // The page may not be there yet when the browser first answers: with
  // discovery on, the browser tells of every page target, those already
  // there included, and the first that takes an attach is the surface's.
  bool attach() {
    deadline_ = std::chrono::steady_clock::now() + browser_attach_limit;
    if (!pipe_->call("Target.setDiscoverTargets", {{"discover", true}}, {}, left())) return false;
    std::string target;
    while (pipe_->wait_for_events([&] { return next_page_target(target); }, deadline_)) {
      auto attached = pipe_->call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, left());
      if (attached && attached->contains("sessionId") && (*attached)["sessionId"].is_string()) {
        main_frame_ = target;
        session_ = (*attached)["sessionId"].get<std::string>();
        pipe_->post("Target.setDiscoverTargets", {{"discover", false}}, {});
        return install();
      }
    }
    return false;
  }

  // On the connection's reader, until the surface is attached.
  void note_created_target(const nlohmann::json& created) {
    const auto info = created.value("targetInfo", nlohmann::json::object());
    const auto id = info.value("targetId", "");
    if (id.empty() || info.value("type", "") != "page") return;
    std::lock_guard lock(targets_mutex_);
    page_targets_.push_back(id);
  }

  bool next_page_target(std::string& target) {
    std::lock_guard lock(targets_mutex_);
    if (page_targets_.empty()) return false;
    target = std::move(page_targets_.front());
    page_targets_.pop_front();
    return true;
  }

  bool install() {
    const auto browser = [&](std::string_view method, const nlohmann::json& params) {
      return pipe_->call(method, params, {}, left()).has_value();
    };
    const auto page = [&](std::string_view method, const nlohmann::json& params) {
      return call(method, params, left()).has_value();
    };
    installed_.store(true);
    if (!browser("Browser.setDownloadBehavior", {{"behavior", "deny"}})) return false;
    // Every page opened after this one starts paused, before its first
    // request: the surface refuses new windows, and one must not reach its
    // address before it goes.
    const nlohmann::json pages_only = nlohmann::json::array({{{"type", "page"}}});
    if (!browser("Target.setAutoAttach",
                 {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}, {"filter", pages_only}})) {
      return false;
    }
    if (!page("Page.enable", nlohmann::json::object())) return false;
    if (!options_.top_frame_script.empty() &&
        !page("Page.addScriptToEvaluateOnNewDocument", {{"source", top_frame_only(options_.top_frame_script)}})) {
      return false;
    }
    const nlohmann::json documents = {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}};
    return page("Fetch.enable", {{"patterns", nlohmann::json::array({documents})}});
  }

  // On the connection's reader: sends only, never waits.
  void handle(const DevToolsEvent& event) {
    if (!installed_.load()) {
      if (event.method == "Target.targetCreated" && event.session_id.empty()) note_created_target(event.params);
      return;
    }
    if (event.method == "Target.attachedToTarget" && event.session_id.empty()) {
      refuse_new_page(event.params);
      return;
    }
    if (event.session_id != session_) {
      // The only other sessions are those of refused pages. Once the first
      // load of one has stopped, its request has been aborted (or it asked
      // for none): closing it then leaves no request behind.
      if (event.method == "Fetch.requestPaused") {
        abort_request(event.params, event.session_id);
      } else if (event.method == "Page.frameStoppedLoading") {
        pipe_->post("Target.closeTarget", {{"targetId", event.params.value("frameId", "")}}, {});
      }
      return;
    }
    if (event.method == "Fetch.requestPaused") {
      decide(event.params);
    } else if (event.method == "Page.frameStartedNavigating") {
      if (event.params.value("frameId", "") == main_frame_ &&
          !same_document(event.params.value("navigationType", "")) && options_.on_load_started) {
        options_.on_load_started(event.params.value("url", ""));
      }
    } else if (event.method == "Page.frameStoppedLoading") {
      if (event.params.value("frameId", "") == main_frame_ && options_.on_load_finished) options_.on_load_finished();
    }
  }

  // A page other than the surface's own is refused while it still waits to
  // start. It cannot simply be closed while it waits: it may share its
  // opener's renderer, which waits with it, and a close needs that renderer.
  // Nor while a request of its own is held: letting go of its session lets
  // that request through. So every request of its own is held to be aborted,
  // and only then is it let go; it is closed when its first load stops. The
  // surface's own page is attached once more by the auto-attach; that second
  // session is let go.
  void refuse_new_page(const nlohmann::json& attached) {
    const auto info = attached.value("targetInfo", nlohmann::json::object());
    const auto id = info.value("targetId", "");
    const auto session = attached.value("sessionId", "");
    if (id.empty() || session.empty() || info.value("type", "") != "page") return;
    if (id == main_frame_) {
      if (session != session_) pipe_->post("Target.detachFromTarget", {{"sessionId", session}}, {});
      return;
    }
    pipe_->post("Page.enable", nlohmann::json::object(), session);
    const nlohmann::json every_request = {{"urlPattern", "*"}, {"requestStage", "Request"}};
    pipe_->post("Fetch.enable", {{"patterns", nlohmann::json::array({every_request})}}, session,
                [this, id, session](bool held) {
                  if (held) {
                    pipe_->post("Runtime.runIfWaitingForDebugger", nlohmann::json::object(), session);
                  } else {
                    // Closed while it still waits, it never sends anything.
                    pipe_->post("Target.closeTarget", {{"targetId", id}}, {});
                  }
                });
  }

  void abort_request(const nlohmann::json& paused, std::string_view session) {
    const auto request_id = paused.value("requestId", "");
    if (!request_id.empty()) {
      pipe_->post("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session);
    }
  }

  // Documents of the main frame go through the filter; a refused one is
  // aborted, which leaves the page where it was (no error page).
  void decide(const nlohmann::json& paused) {
    const auto request_id = paused.value("requestId", "");
    if (request_id.empty()) return;
    const auto request = paused.value("request", nlohmann::json::object());
    const bool main_frame = paused.value("frameId", "") == main_frame_;
    if (main_frame && options_.allow_navigation && !options_.allow_navigation(request.value("url", ""))) {
      abort_request(paused, session_);
    } else {
      pipe_->post("Fetch.continueRequest", {{"requestId", request_id}}, session_);
    }
  }

  BrowserSurfaceOptions options_;
  mutable std::mutex mutex_;
  std::optional<JobObject> job_;
  std::optional<std::filesystem::path> temporary_;
  std::unique_ptr<DevToolsPipe> pipe_;
  std::chrono::steady_clock::time_point deadline_;
  std::string main_frame_;
  std::string session_;
  std::atomic<bool> installed_{false};
  std::mutex targets_mutex_;
  // Page targets the browser told of before the attach, not yet tried.
  std::deque<std::string> page_targets_;
  std::pair<int, int> position_{0, 0};
  bool visible_ = true;
};

}  // namespace

std::expected<std::unique_ptr<BrowserSurface>, BrowserSurfaceError> launch_headless_chromium(
    BrowserSurfaceOptions options) {
  const auto program = find_program("chromium", {});
  if (!program) return std::unexpected(BrowserSurfaceError::unavailable);
  auto surface = std::make_unique<HeadlessChromium>(std::move(options));
  if (auto started = surface->start(*program); !started) {
    surface->close();
    return std::unexpected(started.error());
  }
  return surface;
}

bool browser_runs_on_profile(const std::filesystem::path& profile) {
  return a_live_process_has_argument(profile_argument(profile));
}

}  // namespace brindlemoor::platform
