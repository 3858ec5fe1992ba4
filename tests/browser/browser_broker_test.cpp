#include "browser/broker/browser_broker.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::browser {
namespace {

support::Uuid id_of(unsigned n) {
  support::Uuid id;
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8U);
  id.bytes[15] = static_cast<std::uint8_t>(n);
  return id;
}

TEST(BrowserBroker, HoldsAtMost512SessionsEachBoundToOneRoot) {
  BrowserBroker broker;
  for (unsigned n = 0; n < 512; ++n) ASSERT_TRUE(register_broker_browser_session(broker, id_of(n), {"/w", false}));
  EXPECT_EQ(register_broker_browser_session(broker, id_of(512), {"/w", false}).error(),
            BrokerRegistrationError::session_limit);
  // The same binding again is no new entry.
  EXPECT_TRUE(register_broker_browser_session(broker, id_of(7), {"/w", false}));
  EXPECT_EQ(register_broker_browser_session(broker, id_of(7), {"/other", false}).error(),
            BrokerRegistrationError::invalid_root);
  EXPECT_EQ(register_broker_browser_session(broker, id_of(7), {"/w", true}).error(),
            BrokerRegistrationError::invalid_root);

  forget_broker_browser_session(broker, id_of(7));
  forget_broker_browser_session(broker, id_of(7));  // an unknown id is no error
  EXPECT_FALSE(find_broker_browser_session(broker, id_of(7)));
  EXPECT_EQ(find_broker_browser_session(broker, id_of(8)), (BrokerBrowserSession{"/w", false}));
  EXPECT_TRUE(register_broker_browser_session(broker, id_of(512), {"/w", true}));
}

}  // namespace
}  // namespace brindlemoor::browser
