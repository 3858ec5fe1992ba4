#include "capabilities/plugins/plugin_configuration.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "capabilities/request_records.hpp"
#include "connectors/common/credential_text.hpp"
#include "support/encoding/percent_decoding.hpp"
#include "support/libraries/curl_library.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::size_t max_plugin_kind_bytes = 120;
constexpr std::size_t max_plugin_name_bytes = 100;
constexpr std::size_t max_plugin_description_bytes = 500;
constexpr std::size_t max_plugin_command_bytes = 4096;
constexpr std::size_t max_plugin_args = 128;
constexpr std::size_t max_plugin_url_bytes = 2048;
constexpr std::size_t max_plugin_credential_bytes = 2048;

constexpr std::array<std::string_view, 4> auth_modes{"none", "oauth", "bearer", "brindlemoor-oauth"};
// Query parameters that would put a secret into a stored, displayed address.
constexpr std::array<std::string_view, 6> secret_parameters{"token",   "apikey",   "secret",
                                                            "api_key", "password", "access_token"};

bool plugin_text_has(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

constexpr std::string_view nul{"\0", 1};
constexpr std::string_view nul_cr_lf{"\0\r\n", 3};

// At most `limit` bytes, something left after trimming, no NUL.
bool is_plain_plugin_text(std::string_view text, std::size_t limit) {
  return text.size() <= limit && !support::trim_white_space(text).empty() && !plugin_text_has(text, nul);
}

bool has_only_keys(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  return std::ranges::all_of(object.items(), [&](const auto& item) {
    return std::ranges::find(keys, std::string_view(item.key())) != keys.end();
  });
}

// An option's name as `--Name-Of` or `-name_of` gives it, lowered with
// dashes as underscores: "name_of".
std::string option_name(std::string_view option) {
  while (option.starts_with('-')) option.remove_prefix(1);
  std::string name = support::ascii_lower(option.substr(0, option.find('=')));
  std::ranges::replace(name, '-', '_');
  return name;
}

// Whether the option names a secret: one of the secret names, alone or as
// the last word of a longer name ("--github-token", "--openai-api-key").
bool names_secret_option(std::string_view name) {
  return std::ranges::any_of(secret_parameters, [&](std::string_view secret) {
    return name == secret || (name.ends_with(secret) && name[name.size() - secret.size() - 1] == '_');
  });
}

// Whether the arguments hand a secret to the program on its command line,
// as "--api-key=VALUE" or "--token VALUE". The command line is stored and
// shown as it is, so such a plug-in is refused as a secret in a URL is.
bool passes_a_secret(const nlohmann::json& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& argument = args[i].get_ref<const std::string&>();
    if (!argument.starts_with('-') || !names_secret_option(option_name(argument))) continue;
    const auto equals = argument.find('=');
    if (equals != std::string::npos ? equals + 1 < argument.size() : i + 1 < args.size()) return true;
  }
  return false;
}

bool is_valid_stdio_configuration(const nlohmann::json& configuration) {
  if (!has_only_keys(configuration, {"command", "args"})) return false;
  const auto command = configuration.find("command");
  const auto args = configuration.find("args");
  if (command == configuration.end() || !command->is_string() ||
      !is_plain_plugin_text(command->get_ref<const std::string&>(), max_plugin_command_bytes)) {
    return false;
  }
  if (args == configuration.end() || !args->is_array() || args->size() > max_plugin_args) return false;
  const bool plain = std::ranges::all_of(*args, [](const nlohmann::json& argument) {
    return argument.is_string() && argument.get_ref<const std::string&>().size() <= max_plugin_command_bytes &&
           !plugin_text_has(argument.get_ref<const std::string&>(), nul_cr_lf);
  });
  return plain && !passes_a_secret(*args);
}

bool is_valid_http_configuration(const nlohmann::json& configuration) {
  if (!has_only_keys(configuration, {"url", "authMode"})) return false;
  const auto url = configuration.find("url");
  if (url == configuration.end() || !url->is_string()) return false;
  if (const auto mode = configuration.find("authMode"); mode != configuration.end()) {
    if (!mode->is_string() || std::ranges::find(auth_modes, mode->get_ref<const std::string&>()) == auth_modes.end()) {
      return false;
    }
  }
  return is_valid_plugin_url(url->get_ref<const std::string&>());
}

bool is_valid_configuration(std::string_view transport, const nlohmann::json& configuration) {
  if (!configuration.is_object()) return false;
  if (transport == "stdio") return is_valid_stdio_configuration(configuration);
  if (transport == "http") return is_valid_http_configuration(configuration);
  return configuration.empty();  // "builtin"
}

struct PluginUrlDeleter {
  void operator()(CURLU* url) const { support::curl_library()->url_cleanup(url); }
};
struct PluginUrlTextDeleter {
  void operator()(char* text) const { support::curl_library()->free(text); }
};

std::optional<std::string> plugin_url_part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (support::curl_library()->url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, PluginUrlTextDeleter> owned(raw);
  return std::string(raw);
}

// A query parameter's name as a form decoder reads it, ASCII letters lowered.
std::string form_decoded_name(std::string_view name) {
  std::string plus_as_space(name);
  std::ranges::replace(plus_as_space, '+', ' ');
  return support::ascii_lower(support::percent_decode(plus_as_space));
}

bool names_a_secret(std::string_view query) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::string name = form_decoded_name(pair.substr(0, pair.find('=')));
    if (std::ranges::find(secret_parameters, name) != secret_parameters.end()) return true;
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool is_valid_plugin_url(std::string_view url) {
  if (url.empty() || url.size() > max_plugin_url_bytes || plugin_text_has(url, nul_cr_lf)) return false;
  if (!url.starts_with("https://") && !url.starts_with("http://127.0.0.1:") && !url.starts_with("http://localhost:")) {
    return false;
  }
  const support::CurlLibrary* curl = support::curl_library();
  if (curl == nullptr) return false;
  const std::unique_ptr<CURLU, PluginUrlDeleter> parsed(curl->url());
  if (!parsed) return false;
  const std::string text(url);
  if (curl->url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  if (plugin_url_part(parsed.get(), CURLUPART_USER) || plugin_url_part(parsed.get(), CURLUPART_PASSWORD)) {
    return false;
  }
  const auto query = plugin_url_part(parsed.get(), CURLUPART_QUERY);
  return !query || !names_a_secret(*query);
}

bool is_valid_plugin_request(const SavePluginRequest& request) {
  if (request.id && !support::parse_uuid(*request.id)) return false;
  if (!is_plain_plugin_text(request.plugin_id, max_plugin_kind_bytes)) return false;
  if (!is_plain_plugin_text(request.name, max_plugin_name_bytes)) return false;
  if (request.transport != "http" && request.transport != "builtin" && request.transport != "stdio") return false;
  if (request.tool_policy != "allow" && request.tool_policy != "deny" && request.tool_policy != "ask") return false;
  if (request.description.size() > max_plugin_description_bytes) return false;
  return is_valid_configuration(request.transport, request.configuration);
}

bool is_valid_plugin_credential(std::string_view credential) {
  return connectors::is_valid_plugin_text(credential, max_plugin_credential_bytes);
}

std::string effective_auth_mode(const nlohmann::json& configuration) {
  if (configuration.is_object()) {
    const auto mode = configuration.find("authMode");
    if (mode != configuration.end() && mode->is_string()) return mode->get<std::string>();
  }
  return "none";
}

}  // namespace brindlemoor::capabilities
