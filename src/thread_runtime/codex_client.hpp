#pragma once
// The Codex application server of one thread: a child in a job of its own,
// spoken to in JSON-RPC one message a line. Its standard output is read by a
// pump thread that turns every line into a provider event on a channel; its
// standard error is drained and discarded.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/unique_fd.hpp"
#include "storage/database.hpp"
#include "support/channel.hpp"
#include "thread_runtime/isolated_runtime.hpp"
#include "thread_runtime/line_reader.hpp"

namespace brindlemoor::thread_runtime {

inline constexpr std::size_t codex_message_byte_limit = 1'048'576;

// A line that gave no event: the reader's failure, or a line that was no
// readable JSON message.
enum class CodexLineFailure : std::uint8_t { line_too_long, read_failed, unreadable };

using CodexMessage = std::variant<agent_output::ProviderEvent, CodexLineFailure>;
using CodexMessageChannel = support::Channel<CodexMessage>;

class CodexChild {
 public:
  CodexChild(platform::JobObject job, platform::UniqueFd input, CodexMessageChannel::Receiver messages,
             std::jthread output_pump, std::jthread error_pump);
  CodexChild(const CodexChild&) = delete;
  CodexChild& operator=(const CodexChild&) = delete;
  ~CodexChild();

  CodexMessageChannel::Receiver& messages() { return messages_; }
  pid_t process_id() const { return job_.process_id(); }
  // Standard input's writing end; -1 once closed.
  int input() const { return input_.get(); }

  // Kills the child's tree without waiting, so that its output ends and a
  // wait for its messages returns. Safe from another thread for as long as
  // the owner has not stopped the child.
  void terminate();

  // Closes standard input, ends the job unless the child has exited, waits
  // for it and joins the output pump, then the error pump. Idempotent.
  void stop();

 private:
  platform::JobObject job_;
  platform::UniqueFd input_;
  CodexMessageChannel::Receiver messages_;
  // Neither looks at a stop token: closing the job ends their pipes.
  std::jthread output_pump_;
  std::jthread error_pump_;
  bool stopped_ = false;
};

struct CodexStartFailure {};

// Starts `program -c features.plugins=false -c features.apps=false
// [-c mcp_servers.node_repl.enabled=false] app-server` in the canonical
// worktree, with the isolated environment on top of this process's. The
// node_repl server is disabled only when the user's Codex configuration
// defines it: Codex refuses to start on an override of an undefined server.
std::expected<std::unique_ptr<CodexChild>, CodexStartFailure> spawn_codex_app_server(
    const std::filesystem::path& program, const std::filesystem::path& worktree,
    const std::optional<IsolatedThreadRuntime>& isolated);

enum class CodexWriteFailure : std::uint8_t { input_closed, unserialisable, too_long, write_failed };

// The compact message and a line feed; a message over 1,048,576 bytes is not written.
std::expected<void, CodexWriteFailure> codex_write_message(CodexChild& child, const nlohmann::json& message);

// The result of the response to `id`, waiting for each message as it comes,
// for up to `limit`; every other message is discarded. None for an error
// response, a closed channel (the child ended) or the time limit.
std::optional<nlohmann::json> codex_wait_response(CodexChild& child, std::uint64_t id,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

// Writes the Codex thread id as the workspace thread's provider session.
storage::StorageResult<bool> store_provider_session_id(storage::DatabaseHandle& database, std::string_view thread_id,
                                                       std::string_view session_id);

}  // namespace brindlemoor::thread_runtime
