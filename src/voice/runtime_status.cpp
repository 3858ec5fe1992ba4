#include "voice/runtime_status.hpp"

#include "platform/process/captured_process.hpp"
#include "support/json/json_reader.hpp"
#include "voice/speech_scripts.hpp"
#include "voice/voice_folder.hpp"

#include <chrono>
#include <string>

namespace brindlemoor::voice {
namespace {

// The probe prints one short line; anything longer is not its answer.
constexpr std::uint64_t probe_output_limit = 65'536;

// The status when no probe answered: nothing is ready, and why when the
// probe was tried.
struct UnprobedStatus {
  bool ready = false;
  bool gpu_installed = false;
  bool gpu_verified = false;
  std::optional<std::string> installation_issue = std::nullopt;
  bool installing = false;
};

const support::RecordReader<UnprobedStatus>& record_reader(support::Tag<UnprobedStatus>) {
  using R = UnprobedStatus;
  using support::field;
  static const support::RecordReader<R> reader(
      "UnprobedStatus", support::UnknownKeys::ignore,
      {field("ready", &R::ready), field("gpuInstalled", &R::gpu_installed), field("gpuVerified", &R::gpu_verified),
       support::left_out_when_none(field("installationIssue", &R::installation_issue)),
       field("installing", &R::installing)});
  return reader;
}

// What follows the probe's own members, which are passed on as it gave them.
struct SetUpFlag {
  bool installing = false;
};

const support::RecordReader<SetUpFlag>& record_reader(support::Tag<SetUpFlag>) {
  static const support::RecordReader<SetUpFlag> reader("SetUpFlag", support::UnknownKeys::ignore,
                                                       {support::field("installing", &SetUpFlag::installing)});
  return reader;
}

nlohmann::ordered_json status_without_probe(bool installing, std::optional<std::string> issue = std::nullopt) {
  return support::write_record<nlohmann::ordered_json>(
      UnprobedStatus{.installation_issue = std::move(issue), .installing = installing});
}

// The probe's object, or none when it could not run or did not answer one.
std::optional<nlohmann::ordered_json> run_probe(const std::filesystem::path& root) {
  platform::ProcessInvocation invocation;
  invocation.program = interpreter_path(root).string();
  invocation.arguments = {"-c", std::string(runtime_probe_script()), root.string()};
  invocation.working_folder = root;
  // The probe ends by itself; it is waited for however long it takes.
  invocation.time_limit = std::chrono::nanoseconds::max();
  invocation.max_output_bytes = probe_output_limit;
  platform::CancelFlag never;
  auto ran = platform::run_captured_process(invocation, never);
  if (!ran || ran->truncated) return std::nullopt;
  auto answer = nlohmann::ordered_json::parse(ran->standard_output, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::nullopt;
  return answer;
}

}  // namespace

nlohmann::ordered_json read_voice_runtime_status(VoiceService& service, const std::filesystem::path& root) {
  bool installing = false;
  {
    std::lock_guard lock(service.setup_mutex);
    installing = service.setup_running;
  }
  if (installing) return status_without_probe(true);
  std::error_code ignored;
  if (!std::filesystem::exists(interpreter_path(root), ignored)) return status_without_probe(false);

  auto probed = run_probe(root);
  if (!probed) {
    return status_without_probe(false, "The local runtime could not be checked. Enable local dictation to repair it.");
  }
  probed->erase("installing");
  probed->update(support::write_record<nlohmann::ordered_json>(SetUpFlag{}));
  return *probed;
}

}  // namespace brindlemoor::voice
