#include "platform/glib_library.hpp"

#include "support/libraries/shared_library.hpp"

namespace brindlemoor::platform {
namespace {

const GioLibrary* load_gio_library() {
  static GioLibrary library;
  support::SharedLibraryBinder bind("libgio-2.0.so.0");
  bind(library.free, "g_free");
  bind(library.error_free, "g_error_free");
  bind(library.error_matches, "g_error_matches");
  bind(library.object_unref, "g_object_unref");
  bind(library.signal_connect_data, "g_signal_connect_data");
  bind(library.signal_handler_disconnect, "g_signal_handler_disconnect");
  bind(library.str_hash, "g_str_hash");
  bind(library.str_equal, "g_str_equal");
  bind(library.hash_table_new, "g_hash_table_new");
  bind(library.hash_table_insert, "g_hash_table_insert");
  bind(library.hash_table_unref, "g_hash_table_unref");
  bind(library.main_context_new, "g_main_context_new");
  bind(library.main_context_unref, "g_main_context_unref");
  bind(library.main_context_push_thread_default, "g_main_context_push_thread_default");
  bind(library.main_context_pop_thread_default, "g_main_context_pop_thread_default");
  bind(library.main_context_invoke, "g_main_context_invoke");
  bind(library.main_loop_new, "g_main_loop_new");
  bind(library.main_loop_run, "g_main_loop_run");
  bind(library.main_loop_quit, "g_main_loop_quit");
  bind(library.main_loop_unref, "g_main_loop_unref");
  bind(library.variant_new, "g_variant_new");
  bind(library.variant_new_boolean, "g_variant_new_boolean");
  bind(library.variant_get, "g_variant_get");
  bind(library.variant_get_child, "g_variant_get_child");
  bind(library.variant_get_child_value, "g_variant_get_child_value");
  bind(library.variant_n_children, "g_variant_n_children");
  bind(library.variant_is_of_type, "g_variant_is_of_type");
  bind(library.variant_unref, "g_variant_unref");
  bind(library.variant_builder_init, "g_variant_builder_init");
  bind(library.variant_builder_add, "g_variant_builder_add");
  bind(library.variant_builder_end, "g_variant_builder_end");
  bind(library.dbus_error_quark, "g_dbus_error_quark");
  bind(library.dbus_address_get_for_bus_sync, "g_dbus_address_get_for_bus_sync");
  bind(library.dbus_connection_new_for_address_sync, "g_dbus_connection_new_for_address_sync");
  bind(library.dbus_connection_set_exit_on_close, "g_dbus_connection_set_exit_on_close");
  bind(library.dbus_connection_signal_subscribe, "g_dbus_connection_signal_subscribe");
  bind(library.dbus_connection_signal_unsubscribe, "g_dbus_connection_signal_unsubscribe");
  bind(library.dbus_connection_send_message_with_reply_sync, "g_dbus_connection_send_message_with_reply_sync");
  bind(library.dbus_connection_is_closed, "g_dbus_connection_is_closed");
  bind(library.dbus_connection_close_sync, "g_dbus_connection_close_sync");
  bind(library.dbus_message_new_method_call, "g_dbus_message_new_method_call");
  bind(library.dbus_message_set_body, "g_dbus_message_set_body");
  bind(library.dbus_message_get_body, "g_dbus_message_get_body");
  bind(library.dbus_message_get_sender, "g_dbus_message_get_sender");
  bind(library.dbus_message_to_gerror, "g_dbus_message_to_gerror");
  return bind.complete() ? &library : nullptr;
}

const SecretLibrary* load_secret_library() {
  static SecretLibrary library;
  support::SharedLibraryBinder bind("libsecret-1.so.0");
  bind(library.service_get_sync, "secret_service_get_sync");
  bind(library.service_lookup_sync, "secret_service_lookup_sync");
  bind(library.service_store_sync, "secret_service_store_sync");
  bind(library.service_clear_sync, "secret_service_clear_sync");
  bind(library.value_new, "secret_value_new");
  bind(library.value_get, "secret_value_get");
  bind(library.value_unref, "secret_value_unref");
  return bind.complete() ? &library : nullptr;
}

}  // namespace

const GioLibrary* gio_library() {
  static const GioLibrary* const loaded = load_gio_library();
  return loaded;
}

const SecretLibrary* secret_library() {
  static const SecretLibrary* const loaded = load_secret_library();
  return loaded;
}

}  // namespace brindlemoor::platform
