#include "browser/bridge/browser_bridge.hpp"

#include "agents/mcp/mcp_server_entry.hpp"
#include "browser/common/jpeg_data_url.hpp"
#include "http_client/http_client.hpp"
#include "platform/watch/folder_changes.hpp"
#include "support/encoding/base64.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t max_environment_bytes = 8000;
constexpr std::size_t max_root_bytes = 8000;
constexpr auto state_file_wait = 2s;
constexpr auto exchange_timeout = 30s;
constexpr auto connect_timeout = 5s;

constexpr std::size_t max_message_chars = 65'536;
constexpr std::size_t max_title_chars = 8000;
constexpr std::size_t max_console_entries = 200;
constexpr std::size_t max_console_bytes = 1'048'576;
constexpr std::size_t max_snapshot_bytes = 1'048'576;
constexpr std::size_t max_image_text_bytes = 6'990'508;
constexpr std::size_t min_image_bytes = 2;
constexpr std::size_t max_image_bytes = 5'242'880;
constexpr std::array<std::string_view, 7> reply_members{"message",  "url",         "title", "console",
                                                        "snapshot", "imageBase64", "error"};

std::string compact_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Set, UTF-8, 1 to 8000 bytes and free of NUL (which the environment cannot
// carry anyway).
std::optional<std::string> read_bridge_environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (text.empty() || text.size() > max_environment_bytes || !support::is_valid_utf8(text)) return std::nullopt;
  return text;
}

struct BridgeBinding {
  std::string state_file;
  std::string session;
  std::string root_as_given;
  std::string canonical_root;
};

std::optional<BridgeBinding> read_bridge_binding() {
  auto state_file = read_bridge_environment_variable(agents::browser_state_file_variable);
  if (!state_file) return std::nullopt;
  auto session = read_bridge_environment_variable(agents::browser_session_variable);
  if (!session) return std::nullopt;
  if (!support::is_uuid_v4(*session)) return std::nullopt;
  auto root = read_bridge_environment_variable(agents::browser_root_variable);
  if (!root) return std::nullopt;
  std::error_code error;
  const fs::path canonical = fs::canonical(fs::path(*root), error);
  if (error || !fs::is_directory(canonical, error) || error) return std::nullopt;
  std::string canonical_text = canonical.string();
  if (canonical_text.size() > max_root_bytes || !support::is_valid_utf8(canonical_text)) return std::nullopt;
  return BridgeBinding{std::move(*state_file), std::move(*session), std::move(*root), std::move(canonical_text)};
}

// The state file's own entry, links not followed: a folder or a link there
// is never read. A missing entry may still appear while the reads are tried.
bool state_file_entry_acceptable(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return true;
  return !S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode);
}

// One read of the state file. Opened without following a link and without
// waiting on a pipe, and read only when it is a regular file, so nothing
// swapped in after the entry was looked at is read either.
std::optional<BrokerStateFile> read_broker_state_once(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat opened {};
  std::string text;
  bool read_whole = false;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    std::array<char, 4096> buffer{};
    while (text.size() <= max_broker_state_file_bytes) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        read_whole = true;
        break;
      }
      text.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (!read_whole || text.size() > max_broker_state_file_bytes) return std::nullopt;
  return read_broker_state_text(text);
}

std::optional<BrokerStateFile> read_broker_state(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + state_file_wait;
  // Watched before the first read, so that a file written after it still
  // wakes the wait. A folder that cannot be watched gets the one read.
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  auto changes = platform::FolderChanges::watch(folder);
  for (;;) {
    if (auto state = read_broker_state_once(path)) return state;
    // The broker may not have written the file yet: its write wakes the wait.
    if (!changes || !changes->wait_until(deadline)) return std::nullopt;
  }
}

bool bounded_text(const json& value, std::size_t max_chars) {
  return value.is_string() && support::count_chars(value.get_ref<const std::string&>()) <= max_chars;
}

bool acceptable_image(const json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() > max_image_text_bytes) return false;
  const auto bytes = support::decode_standard_base64(value.get_ref<const std::string&>());
  return bytes && bytes->size() >= min_image_bytes && bytes->size() <= max_image_bytes && has_jpeg_markers(*bytes);
}

void replace_all(std::string& text, std::string_view secret) {
  constexpr std::string_view marker = "[redacted]";
  std::size_t at = text.find(secret);
  while (at != std::string::npos) {
    text.replace(at, secret.size(), marker);
    at = text.find(secret, at + marker.size());
  }
}

void redact_strings(json& value, const std::vector<std::string_view>& secrets) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    for (const std::string_view secret : secrets) {
      if (!secret.empty()) replace_all(text, secret);
    }
  } else if (value.is_structured()) {
    for (auto& member : value) redact_strings(member, secrets);
  }
}

// A root as a path names it: "/work/tree/" and "/work//tree" are
// "/work/tree".
std::string root_path_text(std::string_view root) {
  if (root.empty()) return {};
  std::string text = fs::path(root).lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::expected<http_client::HttpResponse, std::string_view> post_to_broker(const BrokerStateFile& state,
                                                                          const std::string& request,
                                                                          std::stop_token stop) {
  auto client = http_client::HttpClient::create({.protocol = "http",
                                                 .timeout = exchange_timeout,
                                                 .connect_timeout = connect_timeout,
                                                 .max_body_bytes = max_bridge_response_bytes,
                                                 .stop = std::move(stop)});
  if (!client) return std::unexpected(bridge_messages::broker_unavailable);
  auto response =
      client->post(fmt::format("http://127.0.0.1:{}/action", state.port),
                   {{"Authorization", "Bearer " + state.token}, {"content-type", "application/json"}}, request);
  if (!response) {
    // An answer that broke off in its body was received, just not whole.
    return std::unexpected(response.error().head_received ? bridge_messages::invalid_response
                                                          : bridge_messages::broker_unavailable);
  }
  return std::move(*response);
}

}  // namespace

std::optional<std::string> check_bridge_token(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(text);
}

const support::RecordReader<BrokerStateFile>& record_reader(support::Tag<BrokerStateFile>) {
  using R = BrokerStateFile;
  using support::field;
  // Absent is none; present, it is a text (null is refused like any other value).
  static const auto preview = [] {
    auto f = support::left_out_when_none(field("previewToken", &R::preview_token));
    f.read = [](R& r, const json& value) -> support::detail::Result {
      std::string text;
      if (auto read = support::detail::read_value(value, text); !read) return read;
      r.preview_token = std::move(text);
      return {};
    };
    return f;
  }();
  static const support::RecordReader<R> table("BrokerStateFile", support::UnknownKeys::refuse,
                                              {preview, field("port", &R::port), field("token", &R::token)});
  return table;
}

std::optional<BrokerStateFile> read_broker_state_text(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return std::nullopt;
  auto state = record_reader(support::Tag<BrokerStateFile>{}).read(document->value);
  if (!state || state->port == 0 || !check_bridge_token(state->token)) return std::nullopt;
  if (state->preview_token && !check_bridge_token(*state->preview_token)) return std::nullopt;
  return std::move(*state);
}

std::expected<std::string, std::string_view> build_bridge_request(const BrowserTool& tool, std::string_view root,
                                                                  std::string_view session) {
  json request = tool.arguments.is_object() ? tool.arguments : json::object();
  if (const auto target = request.find("target"); target != request.end()) {
    const json address = std::move(*target);
    request.erase(target);
    const bool opens = tool.name == "browser_open" || tool.name == "browser_open_external";
    // "preview" asks the broker for the session's own preview address.
    if (opens && address.is_string() && address != "preview") request["url"] = address;
  }
  constexpr std::string_view tool_prefix = "browser_";
  std::string_view action = tool.name;
  if (action.starts_with(tool_prefix)) action.remove_prefix(tool_prefix.size());
  request["action"] = action;
  request["root"] = root;
  request["session"] = session;
  std::string text;
  try {
    text = request.dump();
  } catch (const json::exception&) {
    return std::unexpected(bridge_messages::tool_failed);
  }
  if (text.size() > max_bridge_request_bytes) return std::unexpected(bridge_messages::request_too_large);
  return text;
}

std::expected<void, std::string_view> check_bridge_reply(const json& reply) {
  const auto invalid = std::unexpected(bridge_messages::invalid_response);
  if (!reply.is_object()) return invalid;
  for (const auto& [member, ignored] : reply.items()) {
    if (std::ranges::find(reply_members, member) == reply_members.end()) return invalid;
  }
  // The broker's own error text stays with the broker.
  if (reply.contains("error")) return std::unexpected(bridge_messages::rejected);
  if (const auto message = reply.find("message");
      message != reply.end() && !bounded_text(*message, max_message_chars)) {
    return invalid;
  }
  for (const std::string_view name : {"title", "url"}) {
    if (const auto text = reply.find(name); text != reply.end() && !bounded_text(*text, max_title_chars))
      return invalid;
  }
  if (const auto console = reply.find("console"); console != reply.end()) {
    if (!console->is_array() || console->size() > max_console_entries ||
        compact_text(*console).size() > max_console_bytes) {
      return invalid;
    }
  }
  if (const auto snapshot = reply.find("snapshot");
      snapshot != reply.end() && compact_text(*snapshot).size() > max_snapshot_bytes) {
    return invalid;
  }
  if (const auto image = reply.find("imageBase64"); image != reply.end() && !acceptable_image(*image)) return invalid;
  if (compact_text(reply).size() > max_bridge_reply_bytes) return std::unexpected(bridge_messages::response_too_large);
  return {};
}

void redact_bridge_secrets(json& reply, std::string_view token, std::string_view preview_token, std::string_view root,
                           std::string_view resolved_root) {
  std::vector<std::string> roots{root_path_text(root), root_path_text(resolved_root)};
  // The longer first, so that one form inside the other is not left half
  // redacted.
  std::ranges::sort(roots, std::greater<>(), &std::string::size);
  std::vector<std::string_view> secrets{token, preview_token};
  for (const auto& form : roots) {
    if (std::ranges::find(secrets, std::string_view(form)) == secrets.end()) secrets.emplace_back(form);
  }
  redact_strings(reply, secrets);
}

std::expected<json, std::string_view> call_browser_bridge(const BrowserTool& tool, std::stop_token stop) {
  const auto binding = read_bridge_binding();
  if (!binding || !state_file_entry_acceptable(binding->state_file)) {
    return std::unexpected(bridge_messages::bridge_unavailable);
  }
  const auto state = read_broker_state(binding->state_file);
  if (!state) return std::unexpected(bridge_messages::bridge_unavailable);
  auto request = build_bridge_request(tool, binding->canonical_root, binding->session);
  if (!request) return std::unexpected(request.error());

  auto response = post_to_broker(*state, *request, std::move(stop));
  if (!response) return std::unexpected(response.error());
  if (response->content_length && *response->content_length > max_bridge_response_bytes) {
    return std::unexpected(bridge_messages::response_too_large);
  }
  if (response->body_over_limit || response->status < 200 || response->status > 299) {
    return std::unexpected(bridge_messages::rejected);
  }
  auto document = support::parse_json_document(response->body, support::DuplicateKeys::keep_last);
  if (!document) return std::unexpected(bridge_messages::invalid_response);
  json reply = std::move(document->value);
  if (auto checked = check_bridge_reply(reply); !checked) return std::unexpected(checked.error());
  redact_bridge_secrets(reply, state->token, state->preview_token.value_or(""), binding->root_as_given,
                        binding->canonical_root);
  return reply;
}

}  // namespace brindlemoor::browser
