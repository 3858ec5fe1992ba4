#pragma once
// The `modelProviders` settings list: local Ollama and OpenAI-compatible
// servers with their models. A provider names the environment variable that
// holds its key, never the key.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

enum class LocalModelProviderKind { Ollama, OpenaiCompatible };
inline constexpr std::array<std::string_view, 2> local_model_provider_kind_words{"ollama", "openai-compatible"};
constexpr std::span<const std::string_view> enum_names(support::Tag<LocalModelProviderKind>) {
  return local_model_provider_kind_words;
}

enum class LocalModelCapability { Chat, Tools, Vision, Reasoning, Embeddings };
inline constexpr std::array<std::string_view, 5> local_model_capability_words{"chat", "tools", "vision", "reasoning",
                                                                              "embeddings"};
constexpr std::span<const std::string_view> enum_names(support::Tag<LocalModelCapability>) {
  return local_model_capability_words;
}

struct LocalModelConfiguration {
  std::vector<LocalModelCapability> capabilities;  // in the user's order, repeats kept
  std::optional<std::int64_t> context_window;      // tokens; none: not given
  bool enabled = false;
  std::string id;
  std::string name;
  bool operator==(const LocalModelConfiguration&) const = default;
};
const support::RecordReader<LocalModelConfiguration>& record_reader(support::Tag<LocalModelConfiguration>);

struct LocalModelProvider {
  std::optional<std::string> api_key_environment;  // none: no variable named
  std::string base_url;
  bool enabled = false;
  std::string id;
  LocalModelProviderKind kind = LocalModelProviderKind::Ollama;
  std::string model_prefix;
  std::vector<LocalModelConfiguration> models;
  std::string name;
  bool operator==(const LocalModelProvider&) const = default;
};
const support::RecordReader<LocalModelProvider>& record_reader(support::Tag<LocalModelProvider>);

}  // namespace brindlemoor::storage
