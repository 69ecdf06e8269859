/*
 * Stores secrets in the Secret Service through libsecret's synchronous password calls, all keyed
 * by one static schema with service and account attributes. serviceAvailable is a separate probe,
 * first over plain D-Bus and then through a libsecret session, meant to be called before this
 * store is chosen. Every failure that carries a GError is logged, and the error is freed, by
 * logError.
 */
#include "platform/security/LibsecretStore.hpp"

#include "platform/foundation/Log.hpp"

#include <libsecret/secret.h>

#include <string>

namespace platform {

namespace {
const SecretSchema* schema() {
    // Static, so the schema pointer stays valid across every call; the attribute list ends with a
    // null-named entry.
    static const SecretSchema s = {"app.quorvellan.GenericPassword",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Logs the failure's domain and message only: libsecret's messages name no attribute value.
void logError(const char* what, GError* error) {
    // Takes ownership of the error and frees it; a null error, such as from a lookup that found
    // nothing, logs nothing.
    if (!error)
        return;
    Log::line(std::string("[SecretStore] Secret Service ") + what +
              " failed: " + (error->message ? error->message : "unknown error"));
    g_error_free(error);
}

// Time-out for each bus query in the probe, in milliseconds.
constexpr int kProbeTimeoutMs = 3000;
} // namespace

bool LibsecretStore::serviceAvailable() {
    GError* error = nullptr;
    // No session bus means no Secret Service; the error is freed and the probe answers false at
    // once.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
    // Ask the bus first, with a short time-out: a bus without a Secret Service (running or
    // activatable) must not cost the default 25 s D-Bus time-out.
    bool found = false;
    // NameHasOwner asks whether the service is running now. Only when it is not does
    // ListActivatableNames ask whether the bus can start it. A call that fails or times out is
    // skipped.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        bool hasArg = std::string_view(method) == "NameHasOwner";
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            hasArg ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
        if (!reply)
            continue;
        if (hasArg) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
        } else {
            GVariantIter* iter = nullptr;
            const char* name = nullptr;
            g_variant_get(reply, "(as)", &iter);
            while (g_variant_iter_loop(iter, "&s", &name))
                if (std::string_view(name) == "org.freedesktop.secrets")
                    found = true;
            g_variant_iter_free(iter);
        }
        g_variant_unref(reply);
        if (found)
            break;
    }
    g_object_unref(bus);
    if (!found)
        return false;
    // The bus answering is not enough: opening a session must also succeed before the store is
    // used.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        if (error)
            g_error_free(error);
        return false;
    }
    g_object_unref(service);
    return true;
}

std::optional<std::string> LibsecretStore::get(std::string_view service, std::string_view account) {
    std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                            "account", a.c_str(), nullptr);
    // A null value means either no such item or a failure; only a failure carries an error to log.
    if (!value) {
        logError("lookup", error);
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // Built from pointer and length, so bytes after an embedded zero are kept; a null pointer
    // gives an empty string.
    std::string out(data ? data : "", data ? length : 0);
    secret_value_unref(value);
    return out;
}

bool LibsecretStore::set(std::string_view service, std::string_view account, std::string_view value) {
    std::string s(service), a(account);
    // The item's label: service "mail" and account "bob" give "mail (bob)".
    std::string label = s + " (" + a + ")";
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* error = nullptr;
    // Storing with the same attributes replaces the existing item.
    gboolean ok =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr,
                                          &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(secret);
    if (!ok)
        logError("store", error);
    return ok;
}

bool LibsecretStore::remove(std::string_view service, std::string_view account) {
    std::string s(service), a(account);
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                               nullptr);
    // Success is judged by the error alone, which keeps the interface's rule that an absent item
    // counts as removed.
    if (error) {
        logError("delete", error);
        return false;
    }
    return true;
}

} // namespace platform
