#include "account/providers/provider_diagnosis.hpp"

#include "support/text/ascii_text.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>

namespace brindlemoor::account {
namespace {

constexpr std::size_t listed_model_limit = 128;
constexpr std::size_t configured_model_limit = 128;
constexpr std::size_t ollama_detail_limit = 24;

struct KeyState {
  std::string word;
  std::optional<std::string> key;
};

KeyState read_api_key(const std::optional<std::string>& variable) {
  const auto name = variable ? support::trim_white_space(*variable) : std::string_view{};
  if (name.empty()) return {"not-required", std::nullopt};
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0' || !support::is_valid_utf8(value)) return {"missing", std::nullopt};
  return {"available", std::string(value)};
}

http_client::HttpHeaders key_headers(const KeyState& key) {
  if (!key.key) return {};
  return {{"Authorization", "Bearer " + *key.key}};
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

bool is_ollama(const LocalProviderConfig& provider) { return provider.kind == "ollama"; }

std::optional<std::int64_t> positive_integer(const nlohmann::json& value) {
  if (value.is_number_integer() && value.get<std::int64_t>() >= 1) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max() &&
      value.get<std::uint64_t>() >= 1) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

std::vector<ProviderModelDiagnostic> read_listed_models(const std::string& body, bool ollama) {
  const auto root = nlohmann::json::parse(body, nullptr, false);
  const char* list_key = ollama ? "models" : "data";
  if (!root.is_object() || !root.contains(list_key) || !root[list_key].is_array()) return {};
  const auto& list = root[list_key];
  std::map<std::string, ProviderModelDiagnostic> found;
  for (std::size_t i = 0; i < std::min(list.size(), listed_model_limit); ++i) {
    const auto& element = list[i];
    if (!element.is_object()) continue;
    const char* id_key = ollama ? (element.contains("name") ? "name" : "model") : "id";
    const auto id_value = element.find(id_key);
    if (id_value == element.end() || !id_value->is_string()) continue;
    const std::string id(support::trim_white_space(id_value->get_ref<const std::string&>()));
    if (id.empty() || found.contains(id)) continue;
    ProviderModelDiagnostic model{.capabilities = {"chat"}, .context_window = std::nullopt, .id = id, .name = id};
    const auto window =
        element.contains("context_window") ? element.find("context_window") : element.find("context_length");
    if (window != element.end()) model.context_window = positive_integer(*window);
    if (!ollama) {
      if (const auto name = element.find("name"); name != element.end() && name->is_string()) {
        model.name = name->get<std::string>();
      }
    }
    found.emplace(id, std::move(model));
  }
  std::vector<ProviderModelDiagnostic> models;
  for (auto& [id, model] : found) models.push_back(std::move(model));
  return models;
}

// The largest integer among the "…context_length" entries of `model_info`.
void apply_ollama_details(ProviderHttpClient& client, const std::string& base, const KeyState& key,
                          ProviderModelDiagnostic& model) {
  auto headers = key_headers(key);
  headers.emplace_back("content-type", "application/json");
  const auto body = nlohmann::json{{"model", model.id}}.dump();
  const auto response = read_provider_response(client.post(base + "/api/show", headers, body));
  if (!response || response->status < 200 || response->status > 299) return;
  const auto root = nlohmann::json::parse(response->body, nullptr, false);
  if (!root.is_object()) return;
  const auto info = root.find("model_info");
  if (info == root.end() || !info->is_object()) return;
  std::optional<std::int64_t> largest;
  for (const auto& [entry, value] : info->items()) {
    if (!std::string_view(entry).ends_with("context_length")) continue;
    std::optional<std::int64_t> number;
    if (value.is_number_integer()) number = value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
      number = static_cast<std::int64_t>(
          std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    }
    if (number && (!largest || *number > *largest)) largest = number;
  }
  model.context_window = largest;
}

ProviderDiagnosis base_record(const LocalProviderConfig& provider, const KeyState& key, std::string checked_at) {
  return ProviderDiagnosis{.api_key_state = key.word,
                           .checked_at = std::move(checked_at),
                           .detail = {},
                           .id = provider.id,
                           .kind = provider.kind,
                           .latency_ms = 0,
                           .model_details = {},
                           .name = provider.name,
                           .state = {}};
}

ProviderDiagnosis unavailable_provider_diagnosis(const LocalProviderConfig& provider, const KeyState& key,
                                                 std::string checked_at, std::chrono::steady_clock::time_point start,
                                                 std::string_view detail) {
  auto record = base_record(provider, key, std::move(checked_at));
  record.state = "unavailable";
  record.detail = trim_diagnosis_detail(detail);
  record.model_details = provider.models;
  record.latency_ms = elapsed_ms(start);
  return record;
}

ProviderDiagnosis diagnose_provider(ProviderHttpClient& client, const LocalProviderConfig& provider) {
  auto checked_at = support::now_rfc3339();
  const auto start = std::chrono::steady_clock::now();
  const auto key = read_api_key(provider.api_key_environment);
  const std::string base(support::trim_white_space(provider.base_url));
  if (!support::starts_with_ascii_case_insensitive(base, "https://") &&
      !support::starts_with_ascii_case_insensitive(base, "http://")) {
    return unavailable_provider_diagnosis(provider, key, std::move(checked_at), start,
                                          "Provider URL must use http or https.");
  }
  const bool ollama = is_ollama(provider);
  const auto response = read_provider_response(client.get(base + (ollama ? "/api/tags" : "/models"), key_headers(key)));
  if (!response) {
    return unavailable_provider_diagnosis(provider, key, std::move(checked_at), start,
                                          "Provider could not be reached.");
  }
  if (response->status < 200 || response->status > 299) {
    return unavailable_provider_diagnosis(provider, key, std::move(checked_at), start,
                                          "Provider returned HTTP " + std::to_string(response->status) + ".");
  }
  auto models = read_listed_models(response->body, ollama);
  if (ollama) {
    for (std::size_t i = 0; i < std::min(models.size(), ollama_detail_limit); ++i) {
      apply_ollama_details(client, base, key, models[i]);
    }
  }
  for (std::size_t i = 0; i < std::min(provider.models.size(), configured_model_limit); ++i) {
    const auto& configured = provider.models[i];
    const bool known = std::any_of(models.begin(), models.end(),
                                   [&](const ProviderModelDiagnostic& model) { return model.id == configured.id; });
    if (!known) models.push_back(configured);
  }
  std::stable_sort(models.begin(), models.end(),
                   [](const ProviderModelDiagnostic& a, const ProviderModelDiagnostic& b) { return a.id < b.id; });
  auto record = base_record(provider, key, std::move(checked_at));
  record.state = "ready";
  record.detail =
      trim_diagnosis_detail(models.empty() ? "Connected, but no models were returned." : "Provider is ready.");
  record.model_details = std::move(models);
  record.latency_ms = elapsed_ms(start);
  return record;
}

}  // namespace

std::string trim_diagnosis_detail(std::string_view text) {
  std::string flat(text);
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
  return std::string(support::cut_at_byte_limit(flat, 240));
}

const support::RecordReader<ProviderDiagnosis>& record_reader(support::Tag<ProviderDiagnosis>) {
  using R = ProviderDiagnosis;
  using support::field;
  static const support::RecordReader<R> reader(
      "ProviderDiagnosis", support::UnknownKeys::ignore,
      {field("apiKeyState", &R::api_key_state), field("checkedAt", &R::checked_at), field("detail", &R::detail),
       field("id", &R::id), field("kind", &R::kind), field("latencyMs", &R::latency_ms),
       field("modelDetails", &R::model_details),
       support::derived_field<R>("models",
                                 [](const R& r) {
                                   std::vector<std::string> ids;
                                   ids.reserve(r.model_details.size());
                                   for (const auto& model : r.model_details) ids.push_back(model.id);
                                   return ids;
                                 }),
       field("name", &R::name), field("state", &R::state)});
  return reader;
}

nlohmann::ordered_json serialize_provider_diagnosis(const ProviderDiagnosis& diagnosis) {
  return support::write_record<nlohmann::ordered_json>(diagnosis);
}

std::vector<ProviderDiagnosis> diagnose_providers(ProviderHttpClient& client,
                                                  const std::vector<LocalProviderConfig>& providers) {
  std::vector<ProviderDiagnosis> diagnoses;
  diagnoses.reserve(providers.size());
  for (const auto& provider : providers) diagnoses.push_back(diagnose_provider(client, provider));
  return diagnoses;
}

std::expected<std::vector<ProviderDiagnosis>, ipc::CommandError> run_provider_diagnosis(
    const std::vector<LocalProviderConfig>& providers) {
  auto client = build_provider_http_client();
  if (!client) return std::unexpected(client.error());
  return diagnose_providers(*client, providers);
}

}  // namespace brindlemoor::account
