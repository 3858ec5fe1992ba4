#include "platform/credentials/secret_service_vault.hpp"

#include "platform/glib_library.hpp"

namespace brindlemoor::platform {
namespace {

// Only called once `connect` has found both libraries: nothing below runs
// without a connected vault.
const GioLibrary& glib() { return *gio_library(); }
const SecretLibrary& secret() { return *secret_library(); }

// Items are told apart by the target name alone; the schema name keeps them
// apart from other programs' items.
const SecretSchema& credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema built{};
    built.name = "org.brindlemoor.GenericCredential";
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0] = SecretSchemaAttribute{"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return built;
  }();
  return schema;
}

// The library reports failures through an out-parameter it allocates.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() {
    if (error_ != nullptr) glib().error_free(error_);
  }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  CredentialVaultError to_error(CredentialVaultErrorKind kind, std::string_view step) const {
    std::string detail(step);
    if (error_ != nullptr && error_->message != nullptr) detail += std::string(": ") + error_->message;
    return {kind, std::move(detail)};
  }

 private:
  GError* error_ = nullptr;
};

class TargetAttributes {
 public:
  explicit TargetAttributes(std::string_view target)
      : target_(target), table_(glib().hash_table_new(glib().str_hash, glib().str_equal)) {
    glib().hash_table_insert(table_, const_cast<char*>("target"), target_.data());
  }
  ~TargetAttributes() { glib().hash_table_unref(table_); }
  TargetAttributes(const TargetAttributes&) = delete;
  TargetAttributes& operator=(const TargetAttributes&) = delete;

  GHashTable* table() const { return table_; }

 private:
  std::string target_;
  GHashTable* table_;
};

}  // namespace

struct SecretServiceVault::Connection {
  SecretService* service = nullptr;

  ~Connection() {
    if (service != nullptr) glib().object_unref(service);
  }
};

SecretServiceVault::SecretServiceVault(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

SecretServiceVault::~SecretServiceVault() = default;

CredentialVaultResult<std::unique_ptr<SecretServiceVault>> SecretServiceVault::connect() {
  if (gio_library() == nullptr || secret_library() == nullptr) {
    return std::unexpected(CredentialVaultError{CredentialVaultErrorKind::Unavailable, "loading libsecret"});
  }
  ErrorSlot error;
  auto connection = std::make_unique<Connection>();
  connection->service = secret().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
  if (connection->service == nullptr) {
    return std::unexpected(error.to_error(CredentialVaultErrorKind::Unavailable, "connecting to the Secret Service"));
  }
  return std::unique_ptr<SecretServiceVault>(new SecretServiceVault(std::move(connection)));
}

CredentialVaultResult<std::optional<std::string>> SecretServiceVault::read(std::string_view target) {
  ErrorSlot error;
  const TargetAttributes attributes(target);
  SecretValue* value =
      secret().service_lookup_sync(connection_->service, &credential_schema(), attributes.table(), nullptr, error.out());
  if (error.failed()) return std::unexpected(error.to_error(CredentialVaultErrorKind::Failed, "reading a secret"));
  if (value == nullptr) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret().value_get(value, &length);
  std::optional<std::string> bytes(std::in_place, data != nullptr ? data : "", data != nullptr ? length : 0);
  secret().value_unref(value);
  return bytes;
}

CredentialVaultResult<void> SecretServiceVault::write(std::string_view target, std::string_view bytes) {
  ErrorSlot error;
  const TargetAttributes attributes(target);
  // The label is what a keyring manager shows; the target name is no secret.
  const std::string label = "Brindlemoor credential " + std::string(target);
  SecretValue* value = secret().value_new(bytes.empty() ? "" : bytes.data(), static_cast<gssize>(bytes.size()),
                                        "application/octet-stream");
  const gboolean stored =
      secret().service_store_sync(connection_->service, &credential_schema(), attributes.table(),
                                SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, error.out());
  secret().value_unref(value);
  if (!stored || error.failed()) {
    return std::unexpected(error.to_error(CredentialVaultErrorKind::Failed, "storing a secret"));
  }
  return {};
}

CredentialVaultResult<void> SecretServiceVault::remove(std::string_view target) {
  ErrorSlot error;
  const TargetAttributes attributes(target);
  // False without an error means there was nothing to remove.
  secret().service_clear_sync(connection_->service, &credential_schema(), attributes.table(), nullptr, error.out());
  if (error.failed()) return std::unexpected(error.to_error(CredentialVaultErrorKind::Failed, "removing a secret"));
  return {};
}

}  // namespace brindlemoor::platform
