#include "browser/broker/broker_preview.hpp"

#include "browser/broker/broker_http.hpp"
#include "browser/broker/broker_state_file.hpp"
#include "browser/broker/run_worktree_root.hpp"
#include "browser/common/path_containment.hpp"
#include "platform/desktop/web_url.hpp"
#include "platform/file_bytes.hpp"
#include "support/encoding/percent_decoding.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 17> sensitive_names = {
    ".env",   ".git",   ".svn",   ".ssh",    ".aws",     ".hg",        ".azure",           ".npmrc",          ".netrc",
    "_netrc", "id_rsa", "id_dsa", ".pypirc", "id_ecdsa", "id_ed25519", ".git-credentials", "credentials.json"};
constexpr std::array<std::string_view, 6> sensitive_suffixes = {".pem", ".key", ".p12", ".pfx", ".jks", ".keystore"};

using support::ascii_lower;

std::string normalised_component(std::string_view component) {
  component = component.substr(0, component.find(':'));
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
  return ascii_lower(component);
}

bool is_sensitive_name(std::string_view name) {
  if (std::ranges::find(sensitive_names, name) != sensitive_names.end()) return true;
  if (name.starts_with(".env.")) return true;
  return std::ranges::any_of(sensitive_suffixes, [&](std::string_view suffix) { return name.ends_with(suffix); });
}

bool is_token_form(std::string_view token) {
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  return !token.empty() && token.size() <= 64 && std::ranges::all_of(token, is_hex);
}

// The text after the last dot of the last component; a leading dot does not
// start one.
std::string_view extension_of(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool is_plain_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The root the session was registered with, when it is still that folder
// and still one the session may be bound to.
bool root_still_valid(const BrokerState& state, const BrokerBrowserSession& session) {
  auto current = session.persistent ? canonicalize_existing_directory(session.root)
                                    : resolve_run_worktree_root(state.data_folder, session.root);
  return current && *current == session.root;
}

std::expected<fs::path, BrokerError> find_preview_file(const fs::path& root, const std::string& requested) {
  std::string name = requested.empty() ? "index.html" : requested;
  auto file = resolve_preview_file(root, name);
  if (!file) return file;
  if (is_folder(*file)) {
    name += "/index.html";
    file = resolve_preview_file(root, name);
    if (!file) return file;
  }
  if (is_plain_file(*file)) return file;
  // A client-side route of a single-page application has no extension and
  // no file: the application's start page answers it. A missing asset stays
  // missing.
  if (!extension_of(requested.empty() ? name : requested).empty()) return std::unexpected(BrokerError::not_found);
  file = resolve_preview_file(root, "index.html");
  if (!file || !is_plain_file(*file)) return std::unexpected(BrokerError::not_found);
  return file;
}

std::expected<std::string, BrokerError> read_preview_file(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) return std::unexpected(BrokerError::not_found);
  if (size > max_preview_file_bytes) return std::unexpected(BrokerError::too_large);
  // Read no further than the limit, should the file have grown meanwhile.
  auto bytes = platform::read_file_bytes(file, static_cast<std::size_t>(size));
  if (!bytes) return std::unexpected(BrokerError::not_found);
  return std::move(*bytes);
}

}  // namespace

bool is_sensitive_preview_path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find_first_of("/\\", start);
    const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (is_sensitive_name(normalised_component(component))) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> decode_preview_path_segments(const std::vector<std::string>& segments) {
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string decoded = support::percent_decode(segments[i]);
    if (!support::is_valid_utf8(decoded)) return std::nullopt;
    if (i > 0) joined += '/';
    joined += decoded;
  }
  return joined;
}

std::expected<fs::path, BrokerError> resolve_preview_file(const fs::path& root, std::string_view name) {
  if (is_sensitive_preview_path(name)) return std::unexpected(BrokerError::not_found);
  auto resolved = resolve_path_under_root(root, name);
  if (!resolved) return std::unexpected(BrokerError::not_found);
  std::error_code error;
  const auto canonical_root = fs::canonical(root, error);
  if (error || !path_components_within(canonical_root, *resolved)) return std::unexpected(BrokerError::not_found);
  // A link inside the root may lead to a name the request did not spell.
  if (is_sensitive_preview_path(resolved->lexically_relative(canonical_root).generic_string())) {
    return std::unexpected(BrokerError::not_found);
  }
  return *resolved;
}

std::string_view preview_content_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> types = {{
      {"htm", "text/html; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"wasm", "application/wasm"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  const std::string extension = ascii_lower(extension_of(file.filename().native()));
  const auto found = std::ranges::find(types, extension, &std::pair<std::string_view, std::string_view>::first);
  return found == types.end() ? "application/octet-stream" : found->second;
}

platform::HttpResponse answer_preview_request(const BrowserBroker& registry, const BrokerState& state,
                                              std::string_view target) {
  const auto url = platform::parse_web_url("http://localhost" + std::string(target));
  if (!url || url->opaque_path) return respond_broker_error(BrokerError::not_found);
  const auto& segments = url->path;
  if (segments.size() < 3 || segments[0] != "preview") return respond_broker_error(BrokerError::not_found);
  const auto id = parse_broker_session_id(segments[1]);
  if (!id || !is_token_form(segments[2])) return respond_broker_error(BrokerError::not_found);
  const auto requested = decode_preview_path_segments({segments.begin() + 3, segments.end()});
  if (!requested) return respond_broker_error(BrokerError::not_found);
  if (!secrets_equal(segments[2], state.preview_token)) return respond_broker_error(BrokerError::unauthorized);

  const auto session = find_broker_browser_session(registry, *id);
  if (!session) return respond_broker_error(BrokerError::not_found);
  if (!root_still_valid(state, *session)) return respond_broker_error(BrokerError::not_allowed);

  const auto file = find_preview_file(session->root, *requested);
  if (!file) return respond_broker_error(file.error());
  auto bytes = read_preview_file(*file);
  if (!bytes) return respond_broker_error(bytes.error());
  return platform::HttpResponse{.status = 200,
                                .content_type = std::string(preview_content_type(*file)),
                                .headers = {{"Cache-Control", "no-store"},
                                            {"Referrer-Policy", "no-referrer"},
                                            {"X-Content-Type-Options", "nosniff"}},
                                .body = std::move(*bytes)};
}

}  // namespace brindlemoor::browser
