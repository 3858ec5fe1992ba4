#pragma once
// Reading provider events back in tests: which variant, and its fields.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output::test {

namespace provider = agent_output::provider;

template <class Variant>
const Variant& as(const ProviderEvent& event) {
  const auto* variant = std::get_if<Variant>(&event);
  if (variant == nullptr) throw std::runtime_error("unexpected variant " + std::to_string(event.index()));
  return *variant;
}

template <class Variant>
bool is(const ProviderEvent& event) {
  return std::holds_alternative<Variant>(event);
}

inline std::vector<std::string> transcript_lines(const std::string& name) {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const auto root = fixtures != nullptr ? std::filesystem::path(fixtures)
                                        : std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  std::ifstream in(root / "agents" / name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) throw std::runtime_error("no transcript " + name);
  return lines;
}

}  // namespace brindlemoor::agent_output::test
