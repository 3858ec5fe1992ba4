#pragma once
// The payloads of the canonical events that the system itself words, each
// described by a field table that writes it.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::events {

// Why an entry of the output is shown as unavailable.
struct OutputIssue {
  std::string code;
  bool operator==(const OutputIssue&) const = default;
};
const support::RecordReader<OutputIssue>& record_reader(support::Tag<OutputIssue>);

// A provider's session: its thread, when the provider named one.
struct ProviderSession {
  std::optional<std::string> thread_id = std::nullopt;
  bool operator==(const ProviderSession&) const = default;
};
const support::RecordReader<ProviderSession>& record_reader(support::Tag<ProviderSession>);

// The id of an approval request as the provider gave it, set beside the
// members of the request itself.
struct ApprovalRequestId {
  nlohmann::json request_id;
  bool operator==(const ApprovalRequestId&) const = default;
};
const support::RecordReader<ApprovalRequestId>& record_reader(support::Tag<ApprovalRequestId>);

}  // namespace brindlemoor::events
