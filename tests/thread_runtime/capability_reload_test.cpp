#include "thread_runtime/services/capability_reload.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/threads/runtime.hpp"

namespace brindlemoor::thread_runtime {
namespace {

using namespace std::chrono_literals;

class CapabilityReload : public ::testing::Test {
 protected:
  // A runtime of our own under `id`: the test plays its command loop.
  ThreadRuntimeChannel::Receiver register_runtime(const std::string& id) {
    auto [sender, receiver] = ThreadRuntimeChannel::make();
    std::lock_guard lock(services_.registry.mutex);
    services_.registry.entries.emplace(id, std::move(sender));
    return std::move(receiver);
  }
  bool registered(const std::string& id) {
    std::lock_guard lock(services_.registry.mutex);
    return services_.registry.entries.contains(id);
  }

  support::Runtime runtime_{1};
  ipc::AppHandle app_{runtime_};
  ThreadServices services_{app_};
};

TEST_F(CapabilityReload, WithoutALiveRuntimeItSucceedsAtOnce) {
  EXPECT_TRUE(reload_thread_runtime_capabilities(services_, "t"));
}

TEST_F(CapabilityReload, AnAcknowledgingRuntimeIsRetired) {
  auto receiver = register_runtime("t");
  std::thread runtime([&] {
    auto command = receiver.receive();
    ASSERT_TRUE(command.item);
    auto* reload = std::get_if<runtime_command::ReloadCapabilities>(&*command.item);
    ASSERT_NE(reload, nullptr);
    reload->acknowledgement->set_value();
  });
  EXPECT_TRUE(reload_thread_runtime_capabilities(services_, "t"));
  runtime.join();
  EXPECT_FALSE(registered("t"));
}

TEST_F(CapabilityReload, ARuntimeThatIsGoneOrDoesNotAnswerFailsAndStaysUnregistered) {
  const std::string failed(capability_reload_failed);
  {
    // Its command loop has ended: the receiver is gone.
    static_cast<void>(register_runtime("ended"));
  }
  EXPECT_EQ(reload_thread_runtime_capabilities(services_, "ended").error(), failed);
  EXPECT_FALSE(registered("ended"));

  // It takes the command and drops the acknowledgement unanswered.
  auto dropping = register_runtime("dropping");
  std::thread runtime([&] { static_cast<void>(dropping.receive()); });
  EXPECT_EQ(reload_thread_runtime_capabilities(services_, "dropping").error(), failed);
  runtime.join();

  // It never reads its commands.
  auto silent = register_runtime("silent");
  EXPECT_EQ(reload_thread_runtime_capabilities(services_, "silent", 50ms).error(), failed);
  EXPECT_FALSE(registered("silent"));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
