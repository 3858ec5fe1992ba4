#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent_output/codex_event.hpp"
#include "agent_output/generic_record.hpp"
#include "agent_output/opencode_event.hpp"
#include "events/event_json.hpp"
#include "events/payload_redaction.hpp"
#include "events/structured_record.hpp"

namespace brindlemoor::events {
namespace {

using agent_output::ProviderEvent;
using agent_output::ProviderEventOrigin;
using nlohmann::json;

std::filesystem::path transcript(const std::string& name) {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const auto root = fixtures != nullptr ? std::filesystem::path(fixtures)
                                        : std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  return root / "agents" / name;
}

// The event as the front end sees it, without its fresh id.
json written(ProviderEventOrigin origin, ProviderEvent event, const json& record) {
  bool provider_error = false;
  auto canonical =
      normalize_structured_record(provider_error, "r1", "2025-03-01T12:00:00Z", StructuredItem{origin, event}, record);
  auto out = write_canonical_event<json>(canonical);
  out.erase("id");
  return out;
}

// A run's record is read once, as a value; it must read as its compact text
// always did, from which every reader parsed it again.
TEST(RunOutputReadersTest, ARecordReadAsAValueGivesTheEventOfItsText) {
  struct Case {
    std::string transcript;
    ProviderEventOrigin origin;
    std::function<std::optional<ProviderEvent>(const std::string&)> from_text;
    std::function<ProviderEvent(json)> from_value;
  };
  const std::vector<Case> cases{
      {"codex/exec.jsonl", ProviderEventOrigin::codex,
       [](const std::string& line) -> std::optional<ProviderEvent> {
         auto event = agent_output::normalize_codex_event(line);
         return event ? std::optional(std::move(*event)) : std::nullopt;
       },
       [](json value) { return agent_output::normalize_codex_value(value); }},
      {"codex/app_server.jsonl", ProviderEventOrigin::codex,
       [](const std::string& line) -> std::optional<ProviderEvent> {
         auto event = agent_output::normalize_codex_event(line);
         return event ? std::optional(std::move(*event)) : std::nullopt;
       },
       [](json value) { return agent_output::normalize_codex_value(value); }},
      {"opencode/run.jsonl", ProviderEventOrigin::opencode,
       [](const std::string& line) -> std::optional<ProviderEvent> {
         auto read = agent_output::normalize_opencode_event(line);
         return read ? std::optional(std::move(read->event)) : std::nullopt;
       },
       [](json value) { return agent_output::normalize_opencode_value(std::move(value)).event; }},
      {"generic/dialects.jsonl", ProviderEventOrigin::other,
       [](const std::string& line) -> std::optional<ProviderEvent> {
         auto read = agent_output::normalize_generic_record(line);
         return read ? std::optional(std::move(read->event)) : std::nullopt;
       },
       [](json value) { return agent_output::normalize_generic_value(std::move(value)).event; }},
  };
  for (const auto& c : cases) {
    std::ifstream in(transcript(c.transcript));
    std::size_t read = 0;
    for (std::string line; std::getline(in, line);) {
      const json record = json::parse(line, nullptr, false);
      if (record.is_discarded()) continue;
      SCOPED_TRACE(c.transcript + ": " + line);
      const json redacted = redact_json_value(record);
      auto from_text = c.from_text(redacted.dump());
      ASSERT_TRUE(from_text.has_value());
      EXPECT_EQ(written(c.origin, c.from_value(redacted), record), written(c.origin, std::move(*from_text), record));
      ++read;
    }
    EXPECT_GT(read, 0U) << c.transcript;
  }
}

}  // namespace
}  // namespace brindlemoor::events
