#include "app/update/desktop_update.hpp"

#include "app/startup/generated_config.hpp"
#include "app/update/minisign.hpp"
#include "app/update/update_release.hpp"
#include "http_client/http_client.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_binder.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process/own_executable.hpp"
#include "support/json/json_reader.hpp"
#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

namespace brindlemoor::app {

using http_client::HttpClient;
using http_client::HttpError;

namespace {

using ipc::CommandError;
using ipc::CommandOutcome;
using Clock = std::chrono::steady_clock;

CommandError invalid_request() { return {"INVALID_ARGUMENT", "The desktop update request is invalid."}; }
CommandError check_failed() { return {"UPDATE_CHECK_FAILED", "Brindlemoor could not check for updates."}; }
CommandError not_available() {
  return {"UPDATE_NOT_AVAILABLE", "The requested Brindlemoor update is no longer available."};
}
CommandError install_failed() {
  return {"UPDATE_INSTALL_FAILED", "Brindlemoor could not download or install the update."};
}

constexpr std::chrono::milliseconds report_interval{250};
constexpr std::size_t longest_version = 64;

#if defined(__x86_64__)
constexpr std::string_view build_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view build_arch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view build_arch = "i686";
#elif defined(__arm__)
constexpr std::string_view build_arch = "armv7";
#else
constexpr std::string_view build_arch = "unknown";
#endif

// The updater as built from the settings: the key and the address to ask.
struct Updater {
  MinisignPublicKey key;
  std::string release_url;
};

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && support::starts_with_ascii_case_insensitive(url, scheme);
}

std::expected<Updater, CommandError> build_updater(const UpdaterSettings& settings) {
  auto key = parse_minisign_public_key(settings.public_key);
  if (!key || !is_https(settings.endpoint)) return std::unexpected(check_failed());
  Updater updater{*key, settings.endpoint};
  replace_all(updater.release_url, "{{target}}", settings.target);
  replace_all(updater.release_url, "{{arch}}", settings.arch);
  replace_all(updater.release_url, "{{current_version}}", settings.current_version);
  return updater;
}

// Asks the endpoint; none when it offers nothing newer than the running version.
std::expected<std::optional<UpdateRelease>, CommandError> check_for_desktop_update(const UpdaterSettings& settings,
                                                                                   const Updater& updater) {
  auto client = HttpClient::create({.protocol = "https", .timeout = settings.timeout, .ca_file = settings.ca_file});
  if (!client) return std::unexpected(check_failed());
  auto response = client->get(updater.release_url, {{"Accept", "application/json"}});
  if (!response) return std::unexpected(check_failed());
  if (response->status == 204) return std::nullopt;
  if (response->status != 200) return std::unexpected(check_failed());
  auto release = read_release_description(response->body, settings.target + "-" + settings.arch);
  if (!release) return std::unexpected(check_failed());
  const auto order = compare_versions(release->version, settings.current_version);
  if (!order) return std::unexpected(check_failed());
  if (*order <= 0) return std::nullopt;
  return release;
}

// What a check answers; the release's members are null without a newer one.
struct UpdateStatus {
  bool available = false;
  bool configured = true;
  std::string current_version;
  std::optional<std::string> notes{};
  std::optional<std::string> published_at{};
  std::optional<std::string> version{};
};

const support::RecordReader<UpdateStatus>& record_reader(support::Tag<UpdateStatus>) {
  using R = UpdateStatus;
  using support::field;
  static const support::RecordReader<R> reader(
      "UpdateStatus", support::UnknownKeys::ignore,
      {field("available", &R::available), field("configured", &R::configured),
       field("currentVersion", &R::current_version), field("notes", &R::notes),
       field("publishedAt", &R::published_at), field("version", &R::version)});
  return reader;
}

CommandOutcome check_desktop_update(const UpdateContext& context) {
  auto updater = build_updater(context.settings);
  if (!updater) return std::unexpected(updater.error());
  auto release = check_for_desktop_update(context.settings, *updater);
  if (!release) return std::unexpected(release.error());

  UpdateStatus status{.available = release->has_value(), .current_version = context.settings.current_version};
  if (const auto& offered = *release) {
    if (offered->notes) status.notes = bounded_release_notes(*offered->notes);
    status.published_at = offered->published_at;
    status.version = offered->version;
  }
  return ipc::json_text(support::write_record<nlohmann::ordered_json>(status));
}

bool is_version_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
}

bool is_acceptable(const InstallDesktopUpdateRequest& request) {
  return request.confirmed && !request.version.empty() && request.version.size() <= longest_version &&
         std::all_of(request.version.begin(), request.version.end(), is_version_byte);
}

struct ProgressReport {
  std::string_view stage;
  std::uint64_t downloaded = 0;
  std::optional<double> percent;
  std::optional<std::uint64_t> total;
};

// A progress report as the windows receive it, with the version it downloads.
struct UpdateProgressEvent {
  std::uint64_t downloaded_bytes = 0;
  std::optional<double> percent;
  std::string stage;
  std::optional<std::uint64_t> total_bytes;
  std::string version;
};

const support::RecordReader<UpdateProgressEvent>& record_reader(support::Tag<UpdateProgressEvent>) {
  using R = UpdateProgressEvent;
  using support::field;
  static const support::RecordReader<R> reader(
      "UpdateProgressEvent", support::UnknownKeys::ignore,
      {field("downloadedBytes", &R::downloaded_bytes), field("percent", &R::percent), field("stage", &R::stage),
       field("totalBytes", &R::total_bytes), field("version", &R::version)});
  return reader;
}

// Sends one progress event to every window; a failure to send is ignored.
void emit_desktop_update_progress(ipc::AppHandle* app, const std::string& version, const ProgressReport& report) {
  if (app == nullptr) return;
  const UpdateProgressEvent event{.downloaded_bytes = report.downloaded,
                                  .percent = report.percent,
                                  .stage = std::string(report.stage),
                                  .total_bytes = report.total,
                                  .version = version};
  app->emit(desktop_update_progress_event, ipc::json_text(support::write_record<nlohmann::ordered_json>(event)).text);
}

// Counts the bytes of one download and decides which chunks are reported.
// libcurl calls back on the thread that runs the transfer, the command's own,
// so nothing here is shared with another thread.
class DownloadProgress {
 public:
  DownloadProgress(ipc::AppHandle* app, std::string version)
      : app_(app), version_(std::move(version)), last_report_(Clock::now() - std::chrono::seconds(1)) {}

  void received(std::size_t length, std::optional<std::uint64_t> total) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    received_ = length > most - received_ ? most : received_ + length;
    const auto now = Clock::now();
    const bool reached_total = total && received_ >= *total;
    if (now - last_report_ < report_interval && !reached_total) return;
    last_report_ = now;
    std::optional<double> percent;
    if (total && *total != 0) {
      percent = std::min(100.0, static_cast<double>(received_) / static_cast<double>(*total) * 100.0);
    }
    emit_desktop_update_progress(app_, version_, {"downloading", received_, percent, total});
  }

  std::uint64_t bytes() const { return received_; }

 private:
  ipc::AppHandle* app_;
  std::string version_;
  std::uint64_t received_ = 0;
  Clock::time_point last_report_;
};

std::expected<std::string, HttpError> download_package(const UpdaterSettings& settings, const std::string& url,
                                                       DownloadProgress& progress) {
  // A package may take long to arrive; only a transfer that stalls is given up.
  auto client = HttpClient::create({.protocol = "https",
                                    .timeout = std::chrono::milliseconds(0),
                                    .stall_timeout = settings.timeout,
                                    .ca_file = settings.ca_file});
  if (!client) return std::unexpected(std::move(client.error()));
  std::string package;
  auto response = client->get_streamed(url, [&](std::string_view chunk, std::optional<std::uint64_t> total) {
    package.append(chunk);
    progress.received(chunk.size(), total);
    return true;
  });
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return std::unexpected(HttpError{"the package was not served"});
  return package;
}

// Replaces the executable with the package in one step; a reader sees the old
// or the new program, never a part of one. The running process keeps its
// own copy until it ends.
bool install_executable(const std::filesystem::path& executable, std::string_view package) {
  constexpr std::string_view elf_magic =
      "\x7f"
      "ELF";
  if (!package.starts_with(elf_magic)) return false;
  std::error_code error;
  const auto target = std::filesystem::canonical(executable, error);
  if (error) return false;
  const auto status = std::filesystem::status(target, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  return platform::replace_file_atomically(target, package, status.permissions()).has_value();
}

CommandOutcome install_desktop_update(const UpdateContext& context, const InstallDesktopUpdateRequest& request) {
  if (!is_acceptable(request)) return std::unexpected(invalid_request());
  auto updater = build_updater(context.settings);
  if (!updater) return std::unexpected(updater.error());
  auto release = check_for_desktop_update(context.settings, *updater);
  if (!release) return std::unexpected(release.error());
  if (!*release || (*release)->version != request.version) return std::unexpected(not_available());

  emit_desktop_update_progress(context.app, request.version, {"downloading", 0, 0.0, std::nullopt});
  DownloadProgress progress(context.app, request.version);
  auto package = download_package(context.settings, (*release)->url, progress);
  if (!package) return std::unexpected(install_failed());
  emit_desktop_update_progress(context.app, request.version, {"installing", progress.bytes(), 100.0, progress.bytes()});

  if (!minisign_verifies(*package, (*release)->signature, updater->key)) return std::unexpected(install_failed());
  if (!install_executable(context.settings.executable, *package)) return std::unexpected(install_failed());
  // The new program takes over at the next start; this one ends through the
  // normal shutdown, so that its services stop in order and nothing is lost.
  if (context.app != nullptr) context.app->request_exit(0);
  return ipc::JsonText{"null"};
}

}  // namespace

const support::RecordReader<CheckDesktopUpdateRequest>& record_reader(support::Tag<CheckDesktopUpdateRequest>) {
  static const support::RecordReader<CheckDesktopUpdateRequest> reader(
      "CheckDesktopUpdateRequest", support::UnknownKeys::refuse,
      {support::defaulted_field("force", &CheckDesktopUpdateRequest::force, false)});
  return reader;
}

const support::RecordReader<InstallDesktopUpdateRequest>& record_reader(support::Tag<InstallDesktopUpdateRequest>) {
  static const support::RecordReader<InstallDesktopUpdateRequest> reader(
      "InstallDesktopUpdateRequest", support::UnknownKeys::refuse,
      {support::field("confirmed", &InstallDesktopUpdateRequest::confirmed),
       support::field("version", &InstallDesktopUpdateRequest::version)});
  return reader;
}

UpdaterSettings updater_settings(const GeneratedContext& context) {
  UpdaterSettings settings;
  if (const auto updater = context.config.plugins.find("updater"); updater != context.config.plugins.end()) {
    const auto& section = updater->second;
    if (const auto endpoints = section.find("endpoints");
        endpoints != section.end() && endpoints->is_array() && !endpoints->empty() && endpoints->front().is_string()) {
      settings.endpoint = endpoints->front().get<std::string>();
    }
    if (const auto key = section.find("pubkey"); key != section.end() && key->is_string()) {
      settings.public_key = key->get<std::string>();
    }
  }
  settings.current_version = context.config.version;
  settings.arch = std::string(build_arch);
  settings.executable = platform::own_executable_path().value_or(std::filesystem::path());
  return settings;
}

void register_update_commands(ipc::CommandTable& table, UpdateContext context) {
  auto shared = std::make_shared<const UpdateContext>(std::move(context));
  ipc::CommandBinder bind_check(table, check_failed());
  bind_check("check_desktop_update",
             [shared](const CheckDesktopUpdateRequest&) -> CommandOutcome { return check_desktop_update(*shared); });
  ipc::CommandBinder bind_install(table, install_failed());
  bind_install("install_desktop_update", [shared](const InstallDesktopUpdateRequest& request) -> CommandOutcome {
    return install_desktop_update(*shared, request);
  });
}

}  // namespace brindlemoor::app
