#include "thread_runtime/codex_client.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "agent_output/codex_event.hpp"
#include "platform/process/pipe.hpp"
#include "thread_runtime/agent_program_resolution.hpp"
#include "thread_runtime/codex_user_config.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void pump_codex_output(platform::UniqueFd output, CodexMessageChannel::Sender sender) {
  name_current_thread("codex-stdout");
  const auto end = read_lines(output.get(), [&](std::string_view line) {
    auto event = agent_output::normalize_codex_event(line);
    if (event) return sender.send(CodexMessage(std::move(*event)));
    return sender.send(CodexMessage(event.error() == agent_output::CodexNoEvent::TooLong
                                        ? CodexLineFailure::line_too_long
                                        : CodexLineFailure::unreadable));
  });
  if (end == LineReadEnd::line_too_long) sender.send(CodexLineFailure::line_too_long);
  if (end == LineReadEnd::read_failed) sender.send(CodexLineFailure::read_failed);
}

void drain_codex_errors(platform::UniqueFd errors) {
  name_current_thread("codex-stderr");
  drain_stream(errors.get(), line_reader_buffer_bytes);
}

// The variable as the child will see it: the environment given on top of
// this process's, else this process's own.
std::optional<std::string> child_variable(const std::vector<std::pair<std::string, std::string>>& given,
                                          std::string_view name) {
  for (auto entry = given.rbegin(); entry != given.rend(); ++entry) {
    if (entry->first == name) return entry->second;
  }
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  return std::nullopt;
}

// Codex refuses to start on an override of a server its configuration does
// not define, so a server is only disabled where the user defined it.
bool user_config_defines_mcp_server(const std::vector<std::pair<std::string, std::string>>& environment,
                                    std::string_view name) {
  const auto file = codex_user_config_file(child_variable(environment, "CODEX_HOME"), child_variable(environment, "HOME"));
  return file && codex_config_file_defines_mcp_server(*file, name);
}

}  // namespace

CodexChild::CodexChild(platform::JobObject job, platform::UniqueFd input, CodexMessageChannel::Receiver messages,
                       std::jthread output_pump, std::jthread error_pump)
    : job_(std::move(job)),
      input_(std::move(input)),
      messages_(std::move(messages)),
      output_pump_(std::move(output_pump)),
      error_pump_(std::move(error_pump)) {}

CodexChild::~CodexChild() { stop(); }

void CodexChild::terminate() { static_cast<void>(job_.terminate()); }

void CodexChild::stop() {
  if (stopped_) return;
  stopped_ = true;
  input_.reset();
  auto exited = job_.wait_for_exit(std::chrono::milliseconds(0));
  if (!exited || !*exited) static_cast<void>(job_.terminate());
  static_cast<void>(job_.wait_for_exit(std::chrono::hours(1)));
  // Whatever the child left running could hold its pipes open: it ends
  // with the job, before the pumps are joined.
  job_.close();
  if (output_pump_.joinable()) output_pump_.join();
  if (error_pump_.joinable()) error_pump_.join();
}

std::expected<std::unique_ptr<CodexChild>, CodexStartFailure> spawn_codex_app_server(
    const fs::path& program, const fs::path& worktree, const std::optional<IsolatedThreadRuntime>& isolated) {
  const auto fail = std::unexpected(CodexStartFailure{});
  if (!is_directly_launchable_program(program) || !worktree.is_absolute()) return fail;
  std::error_code error;
  const fs::path folder = fs::canonical(worktree, error);
  if (error || !fs::is_directory(folder, error)) return fail;

  auto input = platform::make_pipe();
  auto output = platform::make_pipe();
  auto errors = platform::make_pipe();
  if (!input || !output || !errors) return fail;

  platform::ChildProcessSpec spec;
  spec.program = program;
  if (isolated) spec.environment.assign(isolated->environment.begin(), isolated->environment.end());
  spec.argv = {program.string(), "-c", "features.plugins=false", "-c", "features.apps=false"};
  if (user_config_defines_mcp_server(spec.environment, "node_repl")) {
    spec.argv.insert(spec.argv.end(), {"-c", "mcp_servers.node_repl.enabled=false"});
  }
  spec.argv.emplace_back("app-server");
  spec.working_folder = folder;
  spec.standard_input = input->read.get();
  spec.standard_output = output->write.get();
  spec.standard_error = errors->write.get();
  auto job = platform::start_process_in_job(spec);
  if (!job) return fail;
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  auto [sender, receiver] = CodexMessageChannel::make();
  std::jthread output_pump;
  std::jthread error_pump;
  try {
    output_pump = std::jthread(pump_codex_output, std::move(output->read), std::move(sender));
    error_pump = std::jthread(drain_codex_errors, std::move(errors->read));
  } catch (const std::system_error&) {
    // Ending the job closes the output: the pump, joined as it goes, ends.
    static_cast<void>(job->terminate());
    job->close();
    return fail;
  }
  return std::make_unique<CodexChild>(std::move(*job), std::move(input->write), std::move(receiver),
                                      std::move(output_pump), std::move(error_pump));
}

std::expected<void, CodexWriteFailure> codex_write_message(CodexChild& child, const json& message) {
  if (child.input() < 0) return std::unexpected(CodexWriteFailure::input_closed);
  std::string bytes;
  try {
    bytes = message.dump();
  } catch (const json::exception&) {
    return std::unexpected(CodexWriteFailure::unserialisable);
  }
  if (bytes.size() > codex_message_byte_limit) return std::unexpected(CodexWriteFailure::too_long);
  bytes.push_back('\n');
  if (!platform::write_to_pipe(child.input(), bytes)) return std::unexpected(CodexWriteFailure::write_failed);
  return {};
}

std::optional<json> codex_wait_response(CodexChild& child, std::uint64_t id, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    auto received = child.messages().receive_for(deadline - now);
    if (received.closed) return std::nullopt;
    if (!received.item) continue;
    const auto* event = std::get_if<agent_output::ProviderEvent>(&*received.item);
    const auto* response = event ? std::get_if<agent_output::provider::RpcResponse>(event) : nullptr;
    if (response && response->id.is_number_unsigned() && response->id.get<std::uint64_t>() == id) {
      if (response->error || !response->result) return std::nullopt;
      return *response->result;
    }
  }
}

storage::StorageResult<bool> store_provider_session_id(storage::DatabaseHandle& database, std::string_view thread_id,
                                                       std::string_view session_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto changed = db->connection().execute(
      "UPDATE workspace_threads SET provider_session_id = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id = ?",
      session_id, thread_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace brindlemoor::thread_runtime
