#pragma once
// GLib, GIO and libsecret, loaded the first time a notification is shown or
// the keyring is opened. Linked in, they and the dozen libraries they bring
// (GObject, libmount, libselinux, libgcrypt...) were mapped, relocated and
// initialised at every start of every process of this program, which took
// longer than everything else before the first line of main.
//
// Include only where these libraries are called: it brings their headers.

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace brindlemoor::platform {

struct GioLibrary {
  decltype(&::g_free) free;
  decltype(&::g_error_free) error_free;
  decltype(&::g_error_matches) error_matches;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_signal_connect_data) signal_connect_data;
  decltype(&::g_signal_handler_disconnect) signal_handler_disconnect;
  decltype(&::g_str_hash) str_hash;
  decltype(&::g_str_equal) str_equal;
  decltype(&::g_hash_table_new) hash_table_new;
  decltype(&::g_hash_table_insert) hash_table_insert;
  decltype(&::g_hash_table_unref) hash_table_unref;
  decltype(&::g_main_context_new) main_context_new;
  decltype(&::g_main_context_unref) main_context_unref;
  decltype(&::g_main_context_push_thread_default) main_context_push_thread_default;
  decltype(&::g_main_context_pop_thread_default) main_context_pop_thread_default;
  decltype(&::g_main_context_invoke) main_context_invoke;
  decltype(&::g_main_loop_new) main_loop_new;
  decltype(&::g_main_loop_run) main_loop_run;
  decltype(&::g_main_loop_quit) main_loop_quit;
  decltype(&::g_main_loop_unref) main_loop_unref;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_new_boolean) variant_new_boolean;
  decltype(&::g_variant_get) variant_get;
  decltype(&::g_variant_get_child) variant_get_child;
  decltype(&::g_variant_get_child_value) variant_get_child_value;
  decltype(&::g_variant_n_children) variant_n_children;
  decltype(&::g_variant_is_of_type) variant_is_of_type;
  decltype(&::g_variant_unref) variant_unref;
  decltype(&::g_variant_builder_init) variant_builder_init;
  decltype(&::g_variant_builder_add) variant_builder_add;
  decltype(&::g_variant_builder_end) variant_builder_end;
  decltype(&::g_dbus_error_quark) dbus_error_quark;
  decltype(&::g_dbus_address_get_for_bus_sync) dbus_address_get_for_bus_sync;
  decltype(&::g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync;
  decltype(&::g_dbus_connection_set_exit_on_close) dbus_connection_set_exit_on_close;
  decltype(&::g_dbus_connection_signal_subscribe) dbus_connection_signal_subscribe;
  decltype(&::g_dbus_connection_signal_unsubscribe) dbus_connection_signal_unsubscribe;
  decltype(&::g_dbus_connection_send_message_with_reply_sync) dbus_connection_send_message_with_reply_sync;
  decltype(&::g_dbus_connection_is_closed) dbus_connection_is_closed;
  decltype(&::g_dbus_connection_close_sync) dbus_connection_close_sync;
  decltype(&::g_dbus_message_new_method_call) dbus_message_new_method_call;
  decltype(&::g_dbus_message_set_body) dbus_message_set_body;
  decltype(&::g_dbus_message_get_body) dbus_message_get_body;
  decltype(&::g_dbus_message_get_sender) dbus_message_get_sender;
  decltype(&::g_dbus_message_to_gerror) dbus_message_to_gerror;
};

struct SecretLibrary {
  decltype(&::secret_service_get_sync) service_get_sync;
  decltype(&::secret_service_lookup_sync) service_lookup_sync;
  decltype(&::secret_service_store_sync) service_store_sync;
  decltype(&::secret_service_clear_sync) service_clear_sync;
  decltype(&::secret_value_new) value_new;
  decltype(&::secret_value_get) value_get;
  decltype(&::secret_value_unref) value_unref;
};

// The entry points, loaded once by whichever thread asks first; null when the
// library cannot be loaded or lacks one of them.
const GioLibrary* gio_library();
const SecretLibrary* secret_library();

// What the G_VARIANT_TYPE macro gives without calling into GLib: a variant
// type is its type string.
inline const GVariantType* variant_type(const char* type_string) {
  return reinterpret_cast<const GVariantType*>(type_string);
}

}  // namespace brindlemoor::platform
