// The notifier against a private session bus and a stand-in notification
// service that records what it is asked and answers as the test says.

#include "platform/desktop/dbus_notifier.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process_test_support.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brindlemoor::platform {
namespace {

constexpr auto patience = std::chrono::seconds(20);

// A dbus-daemon of the test's own, ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    const auto program = find_program("dbus-daemon", {});
    if (!program) return;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    ChildProcessSpec spec;
    spec.program = *program;
    spec.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                 "--address=unix:path=" + (dir_ / "bus").string()};
    spec.working_folder = dir_.path();
    spec.standard_output = pipe_fds[1];
    auto job = start_process_in_job(spec);
    ::close(pipe_fds[1]);
    if (job) {
      job_.emplace(std::move(*job));
      char c = 0;
      while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    }
    ::close(pipe_fds[0]);
  }

  bool running() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  std::string missing_address() const { return "unix:path=" + (dir_ / "no-bus").string(); }

 private:
  testing::TempDir dir_;
  std::optional<JobObject> job_;
  std::string address_;
};

GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

constexpr const char* server_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)";

struct NotifyCall {
  std::string application;
  std::string title;
  std::string body;
  std::vector<std::string> actions;
  bool silent = false;
  std::uint32_t id = 0;
};

// Owns org.freedesktop.Notifications on the bus and serves it from a loop of its own.
class FakeNotificationService {
 public:
  FakeNotificationService(const std::string& address, std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    connection_ = connect_to(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(server_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationService::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
    GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 4U),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }

  ~FakeNotificationService() {
    leave();
    g_main_context_invoke(
        context_,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Drops off the bus, as a crashed or restarted service does.
  void leave() { g_dbus_connection_close_sync(connection_, nullptr, nullptr); }

  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  void click(std::uint32_t id, const char* key) { emit("ActionInvoked", g_variant_new("(us)", id, key)); }
  void close(std::uint32_t id) { emit("NotificationClosed", g_variant_new("(uu)", id, 2U)); }

  std::vector<NotifyCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeNotificationService*>(self);
    if (std::string_view(method) == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const auto& c : service->capabilities_) g_variant_builder_add(&caps, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
      return;
    }
    NotifyCall call;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    call.application = app;
    call.title = summary;
    call.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
    g_variant_iter_free(actions);
    gboolean silent = FALSE;
    call.silent = g_variant_lookup(hints, "suppress-sound", "b", &silent) && silent;
    g_variant_unref(hints);
    {
      std::lock_guard lock(service->mutex_);
      call.id = ++service->next_id_;
      service->calls_.push_back(call);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
  }

  std::vector<std::string> capabilities_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<NotifyCall> calls_;
  std::uint32_t next_id_ = 40;
};

// Collects the responses a handler receives.
class Responses {
 public:
  NotificationResponseHandler handler() {
    return [this](NotificationResponse response) {
      std::lock_guard lock(mutex_);
      seen_.push_back(response);
      changed_.notify_all();
    };
  }
  // Waits for the first `count` responses (or gives up) and returns all seen so far.
  std::vector<NotificationResponse> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NotificationResponse> seen_;
};

class DbusNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.running()) GTEST_SKIP() << "dbus-daemon is not installed";
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
  }

  PrivateBus bus_;
  std::optional<testing::ScopedEnvironment> address_;
};

TEST_F(DbusNotifierTest, ShowsUnderItsOwnNameAndReportsTheFirstResponseOnly) {
  FakeNotificationService service(bus_.address(), {});
  DbusNotifier notifier;
  Responses clicked;
  Responses closed;
  ASSERT_TRUE(notifier.show({"Run done", "<b>all</b> & more\n\tok", true}, clicked.handler()).has_value());
  ASSERT_TRUE(notifier.show({"Second", "body", true}, closed.handler()).has_value());
  EXPECT_EQ(notifier.waiting(), 2U);

  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].application, "Brindlemoor");
  EXPECT_EQ(calls[0].title, "Run done");
  EXPECT_EQ(calls[0].body, "<b>all</b> & more\n\tok");
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "Open Brindlemoor"}));
  EXPECT_TRUE(calls[0].silent);

  service.click(calls[0].id, "default");
  service.close(calls[0].id);
  service.close(calls[1].id);
  service.click(calls[1].id, "default");
  EXPECT_EQ(clicked.wait_for(1), std::vector{NotificationResponse::clicked});
  EXPECT_EQ(closed.wait_for(1), std::vector{NotificationResponse::dismissed});
  // Later signals for either reach nobody: once a click sent after them has
  // arrived, they have been read too.
  service.click(calls[0].id, "default");
  Responses sync;
  ASSERT_TRUE(notifier.show({"Third", "body", true}, sync.handler()).has_value());
  service.click(service.calls().at(2).id, "default");
  EXPECT_EQ(sync.wait_for(1), std::vector{NotificationResponse::clicked});
  EXPECT_EQ(clicked.wait_for(1).size(), 1U);
  EXPECT_EQ(notifier.waiting(), 0U);
}

TEST_F(DbusNotifierTest, OnlyListensWhenAskedToAndEscapesMarkupForServicesThatReadIt) {
  FakeNotificationService service(bus_.address(), {"body-markup", "actions"});
  DbusNotifier notifier;
  Responses responses;
  ASSERT_TRUE(notifier.show({"<i>t</i>", "a<b>&c", false}, responses.handler()).has_value());
  ASSERT_TRUE(notifier.show({"t", "b", true}, {}).has_value());
  EXPECT_EQ(notifier.waiting(), 0U);
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].title, "<i>t</i>");
  EXPECT_EQ(calls[0].body, "a&lt;b&gt;&amp;c");
  EXPECT_TRUE(calls[0].actions.empty());
}

TEST_F(DbusNotifierTest, DropsWaitersWhenTheServiceLeavesOrTooManyWait) {
  DbusNotifier notifier(DbusNotifierOptions{.max_waiters = 2});
  Responses first;
  Responses second;
  Responses third;
  {
    FakeNotificationService service(bus_.address(), {});
    ASSERT_TRUE(notifier.show({"1", "b", true}, first.handler()).has_value());
    ASSERT_TRUE(notifier.show({"2", "b", true}, second.handler()).has_value());
    ASSERT_TRUE(notifier.show({"3", "b", true}, third.handler()).has_value());
    EXPECT_EQ(first.wait_for(1), std::vector{NotificationResponse::dismissed});
    EXPECT_EQ(notifier.waiting(), 2U);
    service.leave();
    EXPECT_EQ(second.wait_for(1), std::vector{NotificationResponse::dismissed});
    EXPECT_EQ(third.wait_for(1), std::vector{NotificationResponse::dismissed});
    EXPECT_EQ(notifier.waiting(), 0U);
  }
  // A service that comes back serves new notifications on the same notifier.
  FakeNotificationService again(bus_.address(), {});
  Responses later;
  ASSERT_TRUE(notifier.show({"4", "b", true}, later.handler()).has_value());
  again.click(again.calls().at(0).id, "default");
  EXPECT_EQ(later.wait_for(1), std::vector{NotificationResponse::clicked});
}

TEST_F(DbusNotifierTest, StopDropsWaitersWithoutCallingThem) {
  FakeNotificationService service(bus_.address(), {});
  DbusNotifier notifier;
  std::atomic<int> called{0};
  ASSERT_TRUE(notifier.show({"t", "b", true}, [&](NotificationResponse) { ++called; }).has_value());
  notifier.stop();
  EXPECT_EQ(notifier.waiting(), 0U);
  service.click(service.calls().at(0).id, "default");
  EXPECT_EQ(called.load(), 0);
  EXPECT_EQ(notifier.show({"t", "b", false}, {}).error().kind, DesktopFailure::unavailable);
}

TEST_F(DbusNotifierTest, IsUnavailableWithoutABusOrAService) {
  DbusNotifier without_service;
  EXPECT_EQ(without_service.show({"t", "b", false}, {}).error().kind, DesktopFailure::unavailable);

  testing::ScopedEnvironment nowhere("DBUS_SESSION_BUS_ADDRESS", bus_.missing_address());
  DbusNotifier without_bus;
  EXPECT_EQ(without_bus.show({"t", "b", false}, {}).error().kind, DesktopFailure::unavailable);
}

}  // namespace
}  // namespace brindlemoor::platform
