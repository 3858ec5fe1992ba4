#include "voice/runtime_setup.hpp"

#include "fixtures/eventually.hpp"
#include "voice/voice_folder.hpp"
#include "voice_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::voice {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VoiceSetUp : public ::testing::Test {
 protected:
  testing::TempDir dir;
  VoiceCommand voice{dir.path()};
};

// The first set-up is held at its first step by a setup.log that is a pipe
// no one reads yet, so the second one and the status certainly meet it.
TEST_F(VoiceSetUp, ASecondSetUpIsRefusedWhileOneRunsAndTheStatusSaysInstalling) {
  fs::create_directories(voice.root());
  const auto log = voice.root() / "setup.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  auto first = voice.send({{"operation", "setup"}});

  const std::string installing = R"({"ready":false,"gpuInstalled":false,"gpuVerified":false,"installing":true})";
  ASSERT_TRUE(testing::eventually([&] { return voice.text({{"operation", "status"}}) == installing; }));
  EXPECT_EQ(voice.call({{"operation", "setup"}}), failed("Voice setup is already running."));
  EXPECT_EQ(voice.call({{"operation", "setup_gpu"}}), failed("Voice setup is already running."));
  EXPECT_EQ(voice.call({{"operation", "level"}}), failed("Install local voice components first."));
  EXPECT_EQ(voice.call({{"operation", "devices"}}), failed("Wait for voice setup to finish."));

  // Let the first step through; the later ones append to an ordinary file.
  const int reader = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fs::remove(log);
  char block[4096];
  while (::read(reader, block, sizeof block) > 0) {
  }
  ::close(reader);
  EXPECT_EQ(VoiceCommand::outcome(first.get()), json({{"ok", {{"ready", true}}}}));

  auto status = nlohmann::ordered_json::parse(voice.text({{"operation", "status"}}));
  ASSERT_TRUE(status["installedBytes"].is_number_integer()) << status;
  EXPECT_GT(status["installedBytes"].get<std::int64_t>(), 1'000'000);
  status.erase("installedBytes");
  EXPECT_EQ(status.dump(),
            R"({"ready":true,"gpuInstalled":false,"gpuVerified":false,"installationIssue":null,"installing":false})");
  EXPECT_EQ(read_text(voice.root() / "dictation-ready"), "1");
  EXPECT_NE(read_text(log).find("import"), std::string::npos);
}

TEST_F(VoiceSetUp, AGpuSetUpFailsItsCheckAndLeavesNoMarker) {
  fs::create_directories(voice.root());
  std::ofstream(voice.root() / "gpu-ready") << "1";
  const auto log = voice.root() / "setup.log";
  EXPECT_EQ(voice.call({{"operation", "setup_gpu"}}), failed("Voice setup failed. See " + log.string()));
  EXPECT_FALSE(fs::exists(voice.root() / "gpu-ready"));
  EXPECT_NE(read_text(log).find("No compatible NVIDIA GPU was detected."), std::string::npos);

  // The common steps ran: the runtime is ready without the GPU.
  const auto status = voice.call({{"operation", "status"}})["ok"];
  EXPECT_EQ(status["ready"], true);
  EXPECT_EQ(status["gpuInstalled"], false);
  EXPECT_EQ(status["gpuVerified"], false);
}

TEST_F(VoiceSetUp, AnEmptyOrMissingModelFileMakesTheRuntimeUnreadyUntilTheNextSetUp) {
  ASSERT_EQ(voice.call({{"operation", "setup"}}), json({{"ok", {{"ready", true}}}}));
  const auto model = voice.root() / "models" / "pocketsphinx-en-us";
  for (const char* part : {"cmudict-en-us.dict", "en-us/mdef", "en-us.lm.bin"}) {
    std::ofstream(model / part, std::ios::trunc).flush();
    const auto status = voice.call({{"operation", "status"}})["ok"];
    EXPECT_EQ(status["ready"], false) << part;
    EXPECT_EQ(status["installationIssue"],
              "Local components are missing or could not be loaded. Enable local dictation to install or repair them.")
        << part;

    // The interpreter is kept; the model is copied again.
    ASSERT_EQ(voice.call({{"operation", "setup"}}), json({{"ok", {{"ready", true}}}}));
    EXPECT_EQ(voice.call({{"operation", "status"}})["ok"]["ready"], true) << part;
  }
  fs::remove(model / "en-us" / "means");
  EXPECT_EQ(voice.call({{"operation", "status"}})["ok"]["ready"], false);
}

}  // namespace
}  // namespace brindlemoor::voice
