#include "voice/voice_folder.hpp"

#include "app/desktop_shell_fakes.hpp"
#include "fixtures/eventually.hpp"
#include "voice_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <sys/stat.h>

namespace brindlemoor::voice {
namespace {

namespace fs = std::filesystem;

class VoiceRequest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  VoiceCommand voice{dir.path()};

  // Puts `program` in place of the runtime's interpreter.
  void install_interpreter(const fs::path& program) {
    fs::create_directories(voice.root() / "runtime" / "bin");
    fs::copy_file(program, interpreter_path(voice.root()), fs::copy_options::overwrite_existing);
    fs::permissions(interpreter_path(voice.root()), fs::perms::owner_all);
  }

  void install_script_interpreter(const std::string& script) {
    const auto path = dir / "interpreter";
    std::ofstream(path) << script;
    install_interpreter(path);
  }
};

TEST_F(VoiceRequest, BeforeAnySetUpTheStatusIsFourFalseKeysAndWorkerOperationsFail) {
  EXPECT_EQ(voice.text({{"operation", "status"}}),
            R"({"ready":false,"gpuInstalled":false,"gpuVerified":false,"installing":false})");
  for (const char* operation : {"record", "level", "transcribe"}) {
    EXPECT_EQ(voice.call({{"operation", operation}}), failed("Install local voice components first.")) << operation;
  }
  // These need no model, only the interpreter, which is missing.
  for (const char* operation : {"devices", "preview_chime"}) {
    EXPECT_EQ(voice.call({{"operation", operation}}), failed("No such file or directory")) << operation;
  }
  EXPECT_EQ(voice.call({{"operation", "cancel"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(voice.worker_pid(), 0);
}

TEST_F(VoiceRequest, RequestsWithoutAKnownOperationAreRefused) {
  for (const json& request : {json(5), json("status"), json::object(), json{{"operation", 7}},
                              json{{"operation", "STATUS"}}, json::array({"status"})}) {
    EXPECT_EQ(voice.call(request), failed("Unknown voice operation.")) << request;
  }
}

TEST_F(VoiceRequest, CopyPutsTheTranscriptOnTheClipboardWithinItsLimits) {
  testing::InstalledDesktopFakes fakes(dir / "desktop");
  struct Case {
    json request;
    json answer;
  };
  const Case cases[] = {
      {{{"operation", "copy"}, {"text", ""}}, {{"ok", true}}},
      {{{"operation", "copy"}, {"text", std::string(64'000, 'a')}}, {{"ok", true}}},
      {{{"operation", "copy"}, {"text", std::string(64'001, 'a')}}, failed("Invalid transcript.")},
      {{{"operation", "copy"}, {"text", std::string("a\0b", 3)}}, failed("Invalid transcript.")},
      {{{"operation", "copy"}}, failed("Missing transcript.")},
      {{{"operation", "copy"}, {"text", 5}}, failed("Missing transcript.")},
  };
  for (const auto& c : cases) EXPECT_EQ(voice.call(c.request), c.answer) << c.request.dump().substr(0, 60);
  ASSERT_EQ(fakes.clipboard->texts.size(), 2U);
  EXPECT_EQ(fakes.clipboard->texts[0], "");

  // A transcript over the request limit is still copied: copy has its own.
  EXPECT_EQ(voice.call({{"operation", "copy"}, {"text", std::string(40'000, 'b')}}), json({{"ok", true}}));
  fakes.clipboard->fails = true;
  EXPECT_EQ(voice.call({{"operation", "copy"}, {"text", "x"}}), failed("scripted failure"));
}

TEST_F(VoiceRequest, AProbeThatCannotAnswerLeavesTheRuntimeUncheckedWithTheRepairSentence) {
  for (const char* script : {"#!/bin/sh\nexit 3\n", "#!/bin/sh\necho '[1]'\n", "#!/bin/sh\necho 'not json'\n"}) {
    install_script_interpreter(script);
    EXPECT_EQ(voice.text({{"operation", "status"}}),
              R"({"ready":false,"gpuInstalled":false,"gpuVerified":false,)"
              R"("installationIssue":"The local runtime could not be checked. Enable local dictation to repair it.",)"
              R"("installing":false})")
        << script;
  }
}

TEST_F(VoiceRequest, ASetUpStepThatCannotStartNamesThePackagesAndClearsTheFlag) {
  // An interpreter that exists but may not be run: the venv step is skipped
  // and the first interpreter step cannot start.
  install_script_interpreter("#!/bin/sh\nexit 0\n");
  ::chmod(interpreter_path(voice.root()).c_str(), 0600);
  EXPECT_EQ(voice.call({{"operation", "setup"}}),
            failed("Voice setup could not start: Permission denied. Install python3-venv, python3-pocketsphinx and "
                   "pocketsphinx-en-us and restart Brindlemoor."));
  EXPECT_EQ(voice.call({{"operation", "status"}})["ok"]["installing"], false);

  install_script_interpreter("#!/bin/sh\nexit 4\n");
  const auto log = (voice.root() / "setup.log").string();
  EXPECT_EQ(voice.call({{"operation", "setup_gpu"}}), failed("Voice setup failed. See " + log));
  EXPECT_EQ(voice.call({{"operation", "status"}})["ok"]["installing"], false);
  EXPECT_TRUE(fs::exists(voice.root() / "worker.py"));
}

// A stand-in worker answers each request with the reply its `sound` picks.
class FakeWorker : public VoiceRequest {
 protected:
  FakeWorker() {
    const char* fixtures = std::getenv("BM_FIXTURES");
    install_interpreter(fs::path(fixtures != nullptr ? fixtures : "tests/fixtures") / "voice" / "fake_speech_worker");
  }
  json ask(int sound) { return voice.call({{"operation", "preview_chime"}, {"sound", sound}}); }
};

TEST_F(FakeWorker, RepliesBecomeValuesOrTheirSentences) {
  struct Case {
    int sound;
    json answer;
  };
  const Case cases[] = {
      {0, {{"ok", {{"played", true}}}}},
      {1, {{"ok", nullptr}}},
      {2, failed("Speech failed.")},
      {3, failed("Boom.")},
      {4, failed("Voice process ended or returned invalid data.")},
      {5, failed("Speech failed.")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.sound), c.answer) << c.sound;
  // All answered by the one worker.
  const auto first = voice.worker_pid();
  EXPECT_NE(first, 0);
  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
  EXPECT_EQ(voice.worker_pid(), first);
}

TEST_F(FakeWorker, AWorkerThatEndsOrOverrunsAReplyIsReplacedByTheNextRequest) {
  // It ends without a reply.
  EXPECT_EQ(ask(6), failed("Voice process ended or returned invalid data."));
  const auto after_exit = voice.worker_pid();
  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
  EXPECT_NE(voice.worker_pid(), after_exit);

  // A reply longer than the limit: what is left of it must not answer the next request.
  const auto before = voice.worker_pid();
  EXPECT_EQ(ask(7), failed("Voice process ended or returned invalid data."));
  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
  EXPECT_NE(voice.worker_pid(), before);
}

TEST_F(FakeWorker, ARequestOverThirtyTwoThousandBytesIsRefusedBeforeAnyWorkerStarts) {
  json request{{"operation", "preview_chime"}, {"sound", 0}, {"pad", ""}};
  const auto base = request.dump().size();
  request["pad"] = std::string(32'001 - base, 'x');
  ASSERT_EQ(request.dump().size(), 32'001U);
  EXPECT_EQ(voice.call(request), failed("Voice request too large."));
  EXPECT_EQ(voice.worker_pid(), 0);
  EXPECT_FALSE(fs::exists(voice.root() / "worker.py"));

  // One byte less reaches the worker.
  request["pad"] = std::string(32'000 - base, 'x');
  EXPECT_EQ(voice.call(request), json({{"ok", {{"played", true}}}}));
  EXPECT_TRUE(fs::exists(voice.root() / "worker.py"));
}

TEST_F(FakeWorker, CancelAndAnOutsideKillBothLeadToAFreshWorker) {
  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
  const auto first = voice.worker_pid();
  EXPECT_EQ(voice.call({{"operation", "cancel"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(voice.worker_pid(), 0);
  EXPECT_TRUE(testing::eventually([&] { return !process_alive(first); }));

  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
  const auto second = voice.worker_pid();
  ASSERT_NE(second, 0);
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  EXPECT_TRUE(testing::eventually([&] { return !process_alive(second); }));
  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
  EXPECT_NE(voice.worker_pid(), second);
}

// What the shutdown does to a request that waits for the worker's reply: the
// stop does not wait for it, and the request ends once the worker has gone.
TEST_F(FakeWorker, StoppingWhileARequestWaitsEndsThatRequest) {
  auto waiting = voice.send({{"operation", "preview_chime"}, {"sound", 8}});
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(voice.root() / "waiting"); }));
  const auto worker = voice.worker_pid();
  stop_voice_setup_process(*voice.service);
  EXPECT_EQ(VoiceCommand::outcome(waiting.get()), failed("Voice process ended or returned invalid data."));
  EXPECT_FALSE(process_alive(worker));
  EXPECT_EQ(ask(0), json({{"ok", {{"played", true}}}}));
}

// A runtime whose set-up steps never end: the interpreter step starts a
// child of its own and waits for it.
class HangingSetUpStep : public VoiceRequest {
 protected:
  HangingSetUpStep() {
    const char* fixtures = std::getenv("BM_FIXTURES");
    install_interpreter(fs::path(fixtures != nullptr ? fixtures : "tests/fixtures") / "voice" / "hanging_setup_step");
  }
  pid_t step_child() {
    pid_t pid = 0;
    std::ifstream(voice.root() / "step-child.pid") >> pid;
    return pid;
  }
};

TEST_F(HangingSetUpStep, AStepPastItsTimeLimitIsKilledAndFailsTheSetUp) {
  voice.service->setup_step_time_limit = std::chrono::milliseconds(300);
  const auto log = (voice.root() / "setup.log").string();
  EXPECT_EQ(voice.call({{"operation", "setup"}}), failed("Voice setup took too long and was stopped. See " + log));
  const pid_t child = step_child();
  if (child != 0) {
    EXPECT_TRUE(testing::eventually([&] { return !process_alive(child); }));
  }
  // The set-up has ended: another may start.
  EXPECT_EQ(voice.call({{"operation", "setup_gpu"}}), failed("Voice setup took too long and was stopped. See " + log));
}

// What the application's quit does to a set-up under way: the step and what
// it started end at once, and the set-up ends without a further step.
TEST_F(HangingSetUpStep, AStopEndsTheStepUnderWayAndOnlyThatSetUp) {
  auto setup = voice.send({{"operation", "setup"}});
  ASSERT_TRUE(testing::eventually([&] { return step_child() != 0; }));
  const pid_t child = step_child();
  stop_voice_setup_step(*voice.service);
  // Without the stop the set-up would wait for ever; this bound only keeps
  // the suite from hanging.
  ASSERT_EQ(setup.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(VoiceCommand::outcome(setup.get()), failed("Voice setup was stopped."));
  EXPECT_TRUE(testing::eventually([&] { return !process_alive(child); }));

  // A stop with no set-up under way leaves the next one alone.
  stop_voice_setup_step(*voice.service);
  voice.service->setup_step_time_limit = std::chrono::milliseconds(300);
  EXPECT_EQ(voice.call({{"operation", "setup"}}),
            failed("Voice setup took too long and was stopped. See " + (voice.root() / "setup.log").string()));
}

}  // namespace
}  // namespace brindlemoor::voice
