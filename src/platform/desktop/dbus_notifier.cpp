#include "platform/desktop/dbus_notifier.hpp"

#include "platform/glib_library.hpp"
#include "support/encoding/html_text.hpp"
#include "support/text/utf8.hpp"


#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace brindlemoor::platform {
namespace {

// Only called once `connect` has found the library: every other use of GIO
// needs the connection it made.
const GioLibrary& gio() { return *gio_library(); }

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// The action that servers invoke when the notification itself is clicked;
// its label is what servers that draw it as a button show.
constexpr const char* open_action_key = "default";
constexpr const char* open_action_label = "Open Brindlemoor";

struct ErrorFree {
  void operator()(GError* error) const { gio().error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

template <class T>
struct ObjectUnref {
  void operator()(T* object) const { gio().object_unref(object); }
};
using MessagePtr = std::unique_ptr<GDBusMessage, ObjectUnref<GDBusMessage>>;

std::unexpected<DesktopError> unavailable(std::string detail) {
  return std::unexpected(DesktopError{DesktopFailure::unavailable, std::move(detail)});
}
std::unexpected<DesktopError> failed(std::string detail) {
  return std::unexpected(DesktopError{DesktopFailure::failed, std::move(detail)});
}

std::string valid_text(std::string_view text) { return support::decode_lossy(text); }

struct Waiter {
  std::uint32_t id = 0;
  std::string owner;  // the unique bus name of the service that showed it
  NotificationResponseHandler handler;
};

}  // namespace

struct DbusNotifier::State {
  explicit State(DbusNotifierOptions o) : options(std::move(o)) {}

  DbusNotifierOptions options;

  // Held by show() and stop(): one call at a time owns the connection fields.
  std::mutex call_mutex;
  bool stopped = false;
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread loop_thread;
  std::vector<guint> subscriptions;
  gulong closed_handler = 0;
  std::optional<bool> body_markup;
  std::atomic<bool> connection_lost{false};

  // Held while a notification is sent and registered, and by the signal
  // handlers on the loop thread, so a response is never seen before its waiter.
  mutable std::mutex waiters_mutex;
  std::list<Waiter> waiters;

  std::expected<void, DesktopError> connect();
  void disconnect();
  std::expected<MessagePtr, DesktopError> call(const char* method, GVariant* body, const char* reply_type);
  bool server_reads_markup();

  std::optional<NotificationResponseHandler> take(std::uint32_t id, std::string_view owner);
  std::vector<NotificationResponseHandler> take_all(std::optional<std::string_view> owner);

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);
  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer self);
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self);
};

std::expected<void, DesktopError> DbusNotifier::State::connect() {
  if (gio_library() == nullptr) return unavailable("GIO cannot be loaded");
  GError* raw = nullptr;
  gchar* address = gio().dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (address == nullptr) return unavailable("no session bus");

  // Signals and the closed notice are delivered in the thread-default
  // context at the time of subscribing, which the loop thread then runs.
  context = gio().main_context_new();
  gio().main_context_push_thread_default(context);
  raw = nullptr;
  connection = gio().dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  error.reset(raw);
  gio().free(address);
  if (connection == nullptr) {
    gio().main_context_pop_thread_default(context);
    gio().main_context_unref(context);
    context = nullptr;
    return unavailable("the session bus cannot be reached");
  }
  gio().dbus_connection_set_exit_on_close(connection, FALSE);
  closed_handler = gio().signal_connect_data(connection, "closed", reinterpret_cast<GCallback>(&State::on_closed), this,
                                         nullptr, static_cast<GConnectFlags>(0));
  for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
    subscriptions.push_back(gio().dbus_connection_signal_subscribe(connection, service_name, service_interface, member,
                                                               service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               &State::on_signal, this, nullptr));
  }
  subscriptions.push_back(gio().dbus_connection_signal_subscribe(
      connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      service_name, G_DBUS_SIGNAL_FLAGS_NONE, &State::on_owner_changed, this, nullptr));
  gio().main_context_pop_thread_default(context);

  connection_lost = false;
  body_markup.reset();
  loop = gio().main_loop_new(context, FALSE);
  loop_thread = std::thread([loop = loop, context = context] {
    gio().main_context_push_thread_default(context);
    gio().main_loop_run(loop);
    gio().main_context_pop_thread_default(context);
  });
  return {};
}

void DbusNotifier::State::disconnect() {
  if (connection == nullptr) return;
  // Quitting from inside the loop cannot race with the loop's start.
  gio().main_context_invoke(
      context,
      [](gpointer l) -> gboolean {
        gio().main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  if (loop_thread.joinable()) loop_thread.join();
  for (guint id : subscriptions) gio().dbus_connection_signal_unsubscribe(connection, id);
  subscriptions.clear();
  gio().signal_handler_disconnect(connection, closed_handler);
  gio().dbus_connection_close_sync(connection, nullptr, nullptr);
  gio().object_unref(connection);
  gio().main_loop_unref(loop);
  gio().main_context_unref(context);
  connection = nullptr;
  loop = nullptr;
  context = nullptr;
}

std::expected<MessagePtr, DesktopError> DbusNotifier::State::call(const char* method, GVariant* body,
                                                                  const char* reply_type) {
  MessagePtr message(gio().dbus_message_new_method_call(service_name, service_path, service_interface, method));
  if (body != nullptr) gio().dbus_message_set_body(message.get(), body);
  GError* raw = nullptr;
  MessagePtr reply(gio().dbus_connection_send_message_with_reply_sync(
      connection, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, static_cast<gint>(options.call_timeout.count()),
      nullptr, nullptr, &raw));
  ErrorPtr error(raw);
  if (!reply) return failed("the notification service did not answer");
  raw = nullptr;
  if (gio().dbus_message_to_gerror(reply.get(), &raw)) {
    error.reset(raw);
    if (gio().error_matches(raw, gio().dbus_error_quark(), G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        gio().error_matches(raw, gio().dbus_error_quark(), G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      return unavailable("no notification service on the session bus");
    }
    return failed("the notification service refused the call");
  }
  GVariant* reply_body = gio().dbus_message_get_body(reply.get());
  if (reply_body == nullptr || !gio().variant_is_of_type(reply_body, variant_type(reply_type))) {
    return failed("the notification service answered in an unexpected form");
  }
  return reply;
}

bool DbusNotifier::State::server_reads_markup() {
  if (!body_markup) {
    auto reply = call("GetCapabilities", nullptr, "(as)");
    bool markup = false;
    if (reply) {
      GVariant* capabilities = gio().variant_get_child_value(gio().dbus_message_get_body(reply->get()), 0);
      const gsize count = gio().variant_n_children(capabilities);
      for (gsize i = 0; i < count && !markup; ++i) {
        const gchar* name = nullptr;
        gio().variant_get_child(capabilities, i, "&s", &name);
        markup = std::string_view(name) == "body-markup";
      }
      gio().variant_unref(capabilities);
    }
    body_markup = markup;
  }
  return *body_markup;
}

std::optional<NotificationResponseHandler> DbusNotifier::State::take(std::uint32_t id, std::string_view owner) {
  std::lock_guard lock(waiters_mutex);
  auto it = std::ranges::find_if(waiters, [&](const Waiter& w) { return w.id == id && w.owner == owner; });
  if (it == waiters.end()) return std::nullopt;
  auto handler = std::move(it->handler);
  waiters.erase(it);
  return handler;
}

std::vector<NotificationResponseHandler> DbusNotifier::State::take_all(std::optional<std::string_view> owner) {
  std::vector<NotificationResponseHandler> taken;
  std::lock_guard lock(waiters_mutex);
  for (auto it = waiters.begin(); it != waiters.end();) {
    if (!owner || it->owner == *owner) {
      taken.push_back(std::move(it->handler));
      it = waiters.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void DbusNotifier::State::on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                    const gchar* signal, GVariant* parameters, gpointer self) {
  auto* state = static_cast<State*>(self);
  const std::string_view member(signal);
  std::uint32_t id = 0;
  NotificationResponse response = NotificationResponse::dismissed;
  if (member == "ActionInvoked" && gio().variant_is_of_type(parameters, variant_type("(us)"))) {
    const gchar* key = nullptr;
    gio().variant_get(parameters, "(u&s)", &id, &key);
    if (std::string_view(key) == open_action_key) response = NotificationResponse::clicked;
  } else if (member == "NotificationClosed" && gio().variant_is_of_type(parameters, variant_type("(uu)"))) {
    guint32 reason = 0;
    gio().variant_get(parameters, "(uu)", &id, &reason);
  } else {
    return;
  }
  // Only the first response of a notification is read.
  if (auto handler = state->take(id, sender != nullptr ? sender : "")) {
    if (*handler) (*handler)(response);
  }
}

void DbusNotifier::State::on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                           GVariant* parameters, gpointer self) {
  if (!gio().variant_is_of_type(parameters, variant_type("(sss)"))) return;
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  gio().variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (*old_owner == '\0') return;
  // The service that showed these notifications is gone: nobody will answer for them.
  for (auto& handler : static_cast<State*>(self)->take_all(std::string_view(old_owner))) {
    if (handler) handler(NotificationResponse::dismissed);
  }
}

void DbusNotifier::State::on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
  auto* state = static_cast<State*>(self);
  state->connection_lost = true;
  for (auto& handler : state->take_all(std::nullopt)) {
    if (handler) handler(NotificationResponse::dismissed);
  }
}

DbusNotifier::DbusNotifier(DbusNotifierOptions options) : state_(std::make_shared<State>(std::move(options))) {}

DbusNotifier::~DbusNotifier() { stop(); }

void DbusNotifier::stop() {
  std::lock_guard lock(state_->call_mutex);
  state_->stopped = true;
  state_->disconnect();
  state_->take_all(std::nullopt);
}

std::size_t DbusNotifier::waiting() const {
  std::lock_guard lock(state_->waiters_mutex);
  return state_->waiters.size();
}

std::expected<void, DesktopError> DbusNotifier::show(const DesktopNotification& notification,
                                                     NotificationResponseHandler on_response) {
  State& state = *state_;
  std::lock_guard call_lock(state.call_mutex);
  if (state.stopped) return unavailable("notifications have been stopped");
  if (state.connection != nullptr && (state.connection_lost || gio().dbus_connection_is_closed(state.connection))) {
    state.disconnect();
  }
  if (state.connection == nullptr) {
    if (auto connected = state.connect(); !connected) return connected;
  }

  const bool listen = notification.open_action && static_cast<bool>(on_response);
  const std::string title = valid_text(notification.title);
  const std::string body =
      // Servers that read body markup would take "&", "<" and ">" as markup.
      state.server_reads_markup() ? support::escape_html(valid_text(notification.body)) : valid_text(notification.body);

  GVariantBuilder actions;
  gio().variant_builder_init(&actions, variant_type("as"));
  if (notification.open_action) {
    gio().variant_builder_add(&actions, "s", open_action_key);
    gio().variant_builder_add(&actions, "s", open_action_label);
  }
  GVariantBuilder hints;
  gio().variant_builder_init(&hints, variant_type("a{sv}"));
  gio().variant_builder_add(&hints, "{sv}", "suppress-sound", gio().variant_new_boolean(TRUE));
  GVariant* arguments =
      gio().variant_new("(susss@as@a{sv}i)", state.options.application_name.c_str(), 0U, "", title.c_str(), body.c_str(),
                    gio().variant_builder_end(&actions), gio().variant_builder_end(&hints), -1);

  std::vector<NotificationResponseHandler> dropped;
  {
    std::unique_lock waiters_lock(state.waiters_mutex, std::defer_lock);
    if (listen) waiters_lock.lock();
    auto reply = state.call("Notify", arguments, "(u)");
    if (!reply) return std::unexpected(reply.error());
    if (listen) {
      guint32 id = 0;
      gio().variant_get(gio().dbus_message_get_body(reply->get()), "(u)", &id);
      const gchar* sender = gio().dbus_message_get_sender(reply->get());
      state.waiters.push_back(Waiter{id, sender != nullptr ? sender : "", std::move(on_response)});
      while (state.waiters.size() > state.options.max_waiters) {
        dropped.push_back(std::move(state.waiters.front().handler));
        state.waiters.pop_front();
      }
    }
  }
  for (auto& handler : dropped) {
    if (handler) handler(NotificationResponse::dismissed);
  }
  return {};
}

}  // namespace brindlemoor::platform
