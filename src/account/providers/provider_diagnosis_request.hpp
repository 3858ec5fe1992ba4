#pragma once
// The request of the provider check: the providers as the settings keep
// them. Undeclared keys are passed over; members are in declared order,
// which is also the order of the array form.

#include "support/json/json_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::account {

// Read from the request and written in the answer.
struct ProviderModelDiagnostic {
  std::vector<std::string> capabilities;
  std::optional<std::int64_t> context_window;
  std::string id;
  std::string name;
  bool operator==(const ProviderModelDiagnostic&) const = default;
};
const support::RecordReader<ProviderModelDiagnostic>& record_reader(support::Tag<ProviderModelDiagnostic>);

struct LocalProviderConfig {
  std::optional<std::string> api_key_environment;
  std::string base_url;
  bool enabled = false;  // every listed provider is checked all the same
  std::string id;
  std::string kind;  // exactly "ollama" selects the Ollama probe
  std::vector<ProviderModelDiagnostic> models;
  std::string name;
  bool operator==(const LocalProviderConfig&) const = default;
};
const support::RecordReader<LocalProviderConfig>& record_reader(support::Tag<LocalProviderConfig>);

inline constexpr std::size_t max_diagnosed_providers = 16;

struct DiagnoseProvidersRequest {
  std::vector<LocalProviderConfig> providers;
  bool operator==(const DiagnoseProvidersRequest&) const = default;
};
const support::RecordReader<DiagnoseProvidersRequest>& record_reader(support::Tag<DiagnoseProvidersRequest>);

}  // namespace brindlemoor::account
