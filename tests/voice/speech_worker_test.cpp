#include "platform/process/captured_process.hpp"
#include "voice/runtime_setup.hpp"
#include "voice/voice_folder.hpp"

#include "fixtures/eventually.hpp"
#include "voice_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace brindlemoor::voice {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view no_gpu = "No compatible NVIDIA GPU was detected.";

// One installed runtime for the whole suite; each test has its own service,
// and so its own worker. The sound devices are the files below.
class SpeechWorker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<testing::TempDir>();
    input = *folder / "input.wav";
    output = *folder / "chime.wav";
    speech = *folder / "speech.wav";
    ::setenv("BRINDLEMOOR_VOICE_INPUT_WAV", input.c_str(), 1);
    ::setenv("BRINDLEMOOR_VOICE_OUTPUT_WAV", output.c_str(), 1);

    platform::ProcessInvocation espeak;
    espeak.program = "espeak-ng";
    espeak.arguments = {"-v", "en-us+m3", "-s", "150", "-w", speech.string(), "testing one two three"};
    espeak.working_folder = folder->path();
    espeak.time_limit = std::chrono::minutes(2);
    espeak.max_output_bytes = 65'536;
    spoken = platform::run_captured_process(espeak, platform::CancelFlag()).has_value();

    VoiceService service;
    installed = run_voice_setup(service, voice_folder(*folder / "data"), SetupKind::common).has_value();
  }
  static void TearDownTestSuite() {
    ::unsetenv("BRINDLEMOOR_VOICE_INPUT_WAV");
    ::unsetenv("BRINDLEMOOR_VOICE_OUTPUT_WAV");
    folder.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(spoken) << "espeak-ng could not make the test speech";
    ASSERT_TRUE(installed) << "the speech runtime could not be set up";
  }

  // Records `wav` with the chime off and waits until all of it was heard.
  void record_whole(const fs::path& wav) {
    fs::copy_file(wav, input, fs::copy_options::overwrite_existing);
    const auto heard = read_wav(wav);
    const double length = static_cast<double>(heard.frames) / heard.rate;
    ASSERT_EQ(voice.call({{"operation", "record"}, {"chime", false}}), json({{"ok", {{"recording", true}}}}));
    ASSERT_TRUE(testing::eventually([&] {
      const auto level = voice.call({{"operation", "level"}});
      return level["ok"]["seconds"].get<double>() >= length - 1e-9;
    }));
  }

  static inline std::unique_ptr<testing::TempDir> folder;
  static inline fs::path input, output, speech;
  static inline bool spoken = false;
  static inline bool installed = false;

  VoiceCommand voice{*folder / "data"};
};

TEST_F(SpeechWorker, TranscribesTheRecordedSpeechOnTheCpuOnceAndThenNeedsANewRecording) {
  record_whole(speech);
  const auto answer = voice.call({{"operation", "transcribe"}})["ok"];
  ASSERT_TRUE(answer.is_object()) << answer;
  EXPECT_NE(answer["text"].get<std::string>().find("one two three"), std::string::npos) << answer;
  EXPECT_EQ(answer["processor"], "cpu");
  EXPECT_EQ(answer["fallback"], no_gpu);
  const auto heard = read_wav(speech);
  EXPECT_NEAR(answer["seconds"].get<double>(), static_cast<double>(heard.frames) / heard.rate, 0.001);

  EXPECT_EQ(voice.call({{"operation", "transcribe"}}), failed("Start a recording first."));

  // The worker remembers its GPU failure for "auto"; "cpu" reports none, and
  // "gpu" fails with it.
  record_whole(speech);
  EXPECT_EQ(voice.call({{"operation", "transcribe"}, {"processor", "cpu"}})["ok"]["fallback"], nullptr);
  record_whole(speech);
  EXPECT_EQ(voice.call({{"operation", "transcribe"}, {"processor", "gpu"}}),
            failed(std::string("GPU transcription failed. Install GPU support in Settings or select Auto/CPU. ") +
                   std::string(no_gpu)));
  record_whole(speech);
  EXPECT_EQ(voice.call({{"operation", "transcribe"}, {"processor", "tpu"}}), failed("Choose Auto, GPU, or CPU."));
}

TEST_F(SpeechWorker, SilenceAndVeryShortRecordingsGiveAnEmptyText) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"a second of silence", std::vector<std::int16_t>(16'000, 0), 16'000},
      {"a quiet hum below the threshold", std::vector<std::int16_t>(44'100, 60), 44'100},
      {"a loud click under a tenth of a second", std::vector<std::int16_t>(1'500, 20'000), 16'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wav = *folder / "case.wav";
    write_pcm_wav(wav, c.samples, c.rate);
    record_whole(wav);
    const auto answer = voice.call({{"operation", "transcribe"}, {"processor", "gpu"}})["ok"];
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["text"], "");
    EXPECT_NEAR(answer["seconds"].get<double>(), static_cast<double>(c.samples.size()) / c.rate, 1e-6);
    EXPECT_EQ(answer.size(), 2U);
  }
}

TEST_F(SpeechWorker, ChimesAreFourTenthsOfASecondWithinTheirLoudnessAndOnlyNumbersOneToEight) {
  for (const json& sound : {json(8), json(-1), json(true), json(1.5), json("2")}) {
    EXPECT_EQ(voice.call({{"operation", "preview_chime"}, {"sound", sound}}),
              failed("Choose a start sound from 1 to 8."))
        << sound;
  }
  for (int sound = 0; sound < 8; ++sound) {
    SCOPED_TRACE(sound);
    fs::remove(output);
    EXPECT_EQ(voice.call({{"operation", "preview_chime"}, {"sound", sound}}), json({{"ok", {{"played", true}}}}));
    const auto chime = read_wav(output);
    EXPECT_EQ(chime.format, 3);
    EXPECT_EQ(chime.channels, 1);
    ASSERT_GT(chime.rate, 0U);
    EXPECT_EQ(chime.samples.size(), static_cast<std::size_t>(std::lround(0.40 * chime.rate)));
    float peak = 0;
    for (float sample : chime.samples) peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.0F);
    EXPECT_LE(peak, 0.14F * 0.40F + 1e-6F);
  }
}

TEST_F(SpeechWorker, ARecordingStartsWithItsChimeAndStillStartsWhenTheChimeIsRefused) {
  fs::remove(output);
  write_pcm_wav(input, std::vector<std::int16_t>(1'600, 0), 16'000);
  EXPECT_EQ(voice.call({{"operation", "record"}}), json({{"ok", {{"recording", true}}}}));
  EXPECT_TRUE(fs::exists(output));

  fs::remove(output);
  EXPECT_EQ(voice.call({{"operation", "record"}, {"sound", 8}}), json({{"ok", {{"recording", true}}}}));
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(voice.call({{"operation", "transcribe"}})["ok"]["text"], "");
}

TEST_F(SpeechWorker, CancelEndsTheWorkerAndTheRecordingAndTheNextLevelStartsAFreshOne) {
  record_whole(speech);
  const auto first = voice.worker_pid();
  ASSERT_NE(first, 0);
  EXPECT_EQ(voice.call({{"operation", "cancel"}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(testing::eventually([&] { return !process_alive(first); }));

  EXPECT_EQ(voice.call({{"operation", "level"}}), json({{"ok", {{"level", 0.0}, {"seconds", 0.0}}}}));
  EXPECT_NE(voice.worker_pid(), first);
  EXPECT_EQ(voice.call({{"operation", "transcribe"}}), failed("Start a recording first."));
}

}  // namespace
}  // namespace brindlemoor::voice
