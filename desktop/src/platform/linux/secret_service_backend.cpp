/*
 * Reads, writes and removes credentials in the Secret Service through libsecret's synchronous
 * calls. Every public call first checks the service and account text. It then opens the user's
 * default collection, and a missing, session or locked collection is answered as unavailable. The
 * call then searches for, or creates, items keyed by the two string attributes of one schema. GLib
 * objects are held in unique_ptrs with matching release functions, so each early return frees
 * them. Other libsecret errors come back as CredentialError failures that carry the GError
 * message.
 */
#include "platform/linux/secret_service_backend.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "base/app_version.h"
#include "base/secret_key.h"
#include "base/utf8.h"

namespace korvo::platform {
namespace {

// Item attributes: the service name and the account, matched exactly.
const SecretSchema* schema() {
  // Built once, on the first call; C++ makes that static initialisation thread-safe, and every
  // call returns the same address.
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = kAppIdentifier.data();  // a literal: NUL-terminated
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // An entry with a null name ends the attribute list.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

constexpr const char* kContentType = "text/plain";
// The object path of the temporary session collection, compared with the path that the default
// alias resolves to.
constexpr std::string_view kSessionCollectionPath = "/org/freedesktop/secrets/collection/session";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
  // Drops each item's reference, then frees the list nodes.
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Takes ownership of a GError and returns its message.
std::string take_message(GError* error) {
  // A failure that set no GError still yields a message.
  if (error == nullptr) return "unknown error";
  std::string message = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return message;
}

// D-Bus strings are NUL-free UTF-8; an account that is not would silently name another entry.
Result<void, CredentialError> check_attribute(std::string_view name, std::string_view value) {
  // Attributes go to libsecret as C strings, where an embedded NUL ends the text, so "a\0b" would
  // address the entry for "a".
  if (value.find('\0') != std::string_view::npos) {
    return make_unexpected(
        CredentialError::failure(std::string(name) + " contains a NUL character"));
  }
  if (!is_valid_utf8(value)) {
    return make_unexpected(CredentialError::failure(std::string(name) + " is not valid UTF-8"));
  }
  return {};
}

std::unique_ptr<GHashTable, HashTableUnref> attributes_for(const std::string& service,
                                                           const std::string& account) {
  // Both names must be attributes of schema(); the argument list of name/value pairs ends with
  // nullptr.
  return std::unique_ptr<GHashTable, HashTableUnref>(secret_attributes_build(
      schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// libsecret keeps one connection to the keyring daemon for the whole process. When the daemon is
// replaced (restarted by the desktop, or after a crash), that connection still leads to the old
// one and every call fails, for as long as the process lives. So each answer that the store is
// unavailable also drops it, and the next call connects afresh.
Unexpected<CredentialError> unavailable(std::string detail) {
  // Disconnecting before returning means that the next secret_service_get_sync builds a new
  // connection.
  secret_service_disconnect();
  return make_unexpected(CredentialError::unavailable(std::move(detail)));
}

// The user's default collection, when it exists, is not the session collection and is unlocked.
Result<ObjectPtr<SecretCollection>, CredentialError> open_default_collection() {
  GError* error = nullptr;
  ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (!service) return unavailable(take_message(error));
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (!collection) {
    // A null collection with no GError means the default alias names no collection, which gets its
    // own detail text.
    if (error != nullptr) return unavailable(take_message(error));
    return unavailable("the default keyring does not exist");
  }
  const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  if (path != nullptr && std::string_view(path) == kSessionCollectionPath) {
    return unavailable("the default keyring is the temporary session keyring");
  }
  // A locked collection is refused rather than unlocked, since unlocking could prompt the user.
  if (secret_collection_get_locked(collection.get())) {
    return unavailable("the default keyring is locked");
  }
  return collection;
}

Result<std::unique_ptr<GList, ItemListFree>, CredentialError> find_items(
    SecretCollection* collection, const std::string& service, const std::string& account,
    SecretSearchFlags flags) {
  auto attributes = attributes_for(service, account);
  GError* error = nullptr;
  GList* items =
      secret_collection_search_sync(collection, schema(), attributes.get(), flags, nullptr, &error);
  // The error is tested rather than the list, because no match is a null GList with no error.
  if (error != nullptr) {
    g_list_free_full(items, g_object_unref);
    return make_unexpected(CredentialError::failure(take_message(error)));
  }
  return std::unique_ptr<GList, ItemListFree>(items);
}

}  // namespace

Result<std::optional<std::string>, CredentialError> SecretServiceBackend::read(
    std::string_view service, std::string_view account) {
  KORVO_RETURN_IF_ERROR(check_attribute("service", service));
  KORVO_RETURN_IF_ERROR(check_attribute("account", account));
  KORVO_ASSIGN_OR_RETURN(ObjectPtr<SecretCollection> collection, open_default_collection());
  KORVO_ASSIGN_OR_RETURN(
      auto items,
      find_items(collection.get(), std::string(service), std::string(account),
                 static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS)));
  // No match is an empty optional, not an error.
  if (!items) return std::optional<std::string>();

  // Only the first item of the list is read.
  SecretItem* item = SECRET_ITEM(items->data);
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  // When the search did not load this item's value, it is fetched explicitly and read again.
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
      return make_unexpected(CredentialError::failure(take_message(error)));
    }
    value.reset(secret_item_get_secret(item));
    if (!value) return make_unexpected(CredentialError::failure("the entry has no secret"));
  }
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  // Built from pointer and length, so NUL bytes inside the value are kept.
  std::optional<std::string> secret(std::in_place, data, length);
  // Our reference is the last one: clear the store's copy before it is released.
  secure_zero(const_cast<gchar*>(data), length);
  return secret;
}

Result<void, CredentialError> SecretServiceBackend::write(std::string_view service,
                                                          std::string_view account,
                                                          std::string_view secret) {
  KORVO_RETURN_IF_ERROR(check_attribute("service", service));
  KORVO_RETURN_IF_ERROR(check_attribute("account", account));
  KORVO_ASSIGN_OR_RETURN(ObjectPtr<SecretCollection> collection, open_default_collection());
  const std::string service_text(service);
  const std::string account_text(account);
  auto attributes = attributes_for(service_text, account_text);
  // A display label only: account "alice" with service "mail" gives "alice.mail". Lookups use the
  // attributes, never the label.
  const std::string label = account_text + "." + service_text;
  // secret_value_new copies the bytes into memory that libsecret wipes when it frees it.
  std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(
      secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()), kContentType));
  GError* error = nullptr;
  ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(),
                                                     label.c_str(), value.get(),
                                                     SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
  if (!item) return make_unexpected(CredentialError::failure(take_message(error)));
  return {};
}

Result<void, CredentialError> SecretServiceBackend::remove(std::string_view service,
                                                           std::string_view account) {
  KORVO_RETURN_IF_ERROR(check_attribute("service", service));
  KORVO_RETURN_IF_ERROR(check_attribute("account", account));
  KORVO_ASSIGN_OR_RETURN(ObjectPtr<SecretCollection> collection, open_default_collection());
  KORVO_ASSIGN_OR_RETURN(auto items, find_items(collection.get(), std::string(service),
                                                std::string(account), SECRET_SEARCH_ALL));
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    // The first failed delete ends the loop; items deleted before it stay deleted.
    if (!secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error)) {
      return make_unexpected(CredentialError::failure(take_message(error)));
    }
  }
  // No match also lands here, so removing a missing entry succeeds.
  return {};
}

}  // namespace korvo::platform
