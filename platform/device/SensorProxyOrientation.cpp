/*
 * Follows the accelerometer orientation reported by the sensor proxy service over D-Bus, on a
 * thread of its own that runs a private GLib main context. start() builds the connection and the
 * proxy on that thread and waits until the first refresh is done. After that, property and
 * name-owner changes call refresh, which claims the accelerometer when the service is present,
 * stores availability and orientation in the owner's atomics, and posts the change handler to the
 * main loop when the orientation differs. The destructor quits that loop; the thread releases the
 * claim and tears down before it is joined.
 */
#include "platform/device/SensorProxyOrientation.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <thread>

namespace platform {

namespace {
constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kPath = "/net/hadess/SensorProxy";
constexpr const char* kInterface = "net.hadess.SensorProxy";
} // namespace

// Maps the service's orientation words to 1 through 4; 0 means no known orientation.
int SensorProxyOrientation::fromSensorText(std::string_view text) {
    if (text == "normal") return 1;
    if (text == "bottom-up") return 2;
    if (text == "left-up") return 3;
    if (text == "right-up") return 4;
    return 0; // "undefined" and anything new
}

struct SensorProxyOrientation::Impl {
    SensorProxyOrientation* owner = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    GDBusProxy* proxy = nullptr;
    bool claimed = false;
    std::thread thread;
    std::mutex mutex;
    // The default handler posts kDidChangeNotification; setOnChange replaces it under mutex,
    // because refresh reads it on the sensor thread.
    std::function<void()> onChange = [] { NotificationCenter::defaultCenter().post(kDidChangeNotification); };

    // On the thread.
    void refresh() {
        int value = 0;
        bool has = false;
        // A null owner means the service is not on the bus; cached properties are then ignored and
        // claimed is cleared, so the claim is made again when the service returns.
        gchar* nameOwner = g_dbus_proxy_get_name_owner(proxy);
        if (nameOwner) {
            if (GVariant* v = g_dbus_proxy_get_cached_property(proxy, "HasAccelerometer")) {
                has = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
                g_variant_unref(v);
            }
            if (GVariant* v = g_dbus_proxy_get_cached_property(proxy, "AccelerometerOrientation")) {
                if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) value = fromSensorText(g_variant_get_string(v, nullptr));
                g_variant_unref(v);
            }
            if (!claimed) claim();
        } else {
            claimed = false;
        }
        g_free(nameOwner);
        // Without an accelerometer the orientation is reported as 0, whatever the property says.
        if (!has) value = 0;
        owner->available_.store(has);
        // exchange stores the new value and returns the old one; an unchanged orientation posts
        // nothing, though availability was still updated.
        if (owner->orientation_.exchange(value) == value) return;
        std::function<void()> handler;
        {
            std::lock_guard l(mutex);
            // Copied under the lock and called outside it, so this read and setOnChange on the
            // main thread never touch onChange at once.
            handler = onChange;
        }
        if (handler) MainLoop::main().post(handler);
    }

    void claim() {
        GError* error = nullptr;
        // With NO_AUTO_START the call does not launch a missing service; a failed claim is logged,
        // and claimed stays false so the next refresh with an owner tries again.
        GVariant* r = g_dbus_proxy_call_sync(proxy, "ClaimAccelerometer", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                                             nullptr, &error);
        if (r) {
            g_variant_unref(r);
            claimed = true;
        } else {
            Log::line(std::string("[SensorProxy] ClaimAccelerometer failed: ") + (error ? error->message : "?"));
            g_clear_error(&error);
        }
    }

    // GLib signal trampolines; the user data is the Impl pointer given to g_signal_connect.
    static void propertiesChanged(GDBusProxy*, GVariant*, GStrv, gpointer self) { static_cast<Impl*>(self)->refresh(); }
    static void ownerChanged(GObject*, GParamSpec*, gpointer self) { static_cast<Impl*>(self)->refresh(); }
};

std::shared_ptr<SensorProxyOrientation> SensorProxyOrientation::start(std::optional<std::string> busAddress) {
    std::shared_ptr<SensorProxyOrientation> self(new SensorProxyOrientation());
    auto impl = std::make_shared<Impl>();
    impl->owner = self.get();
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    std::promise<void> ready;
    auto started = ready.get_future();
    // The promise is captured by reference; it stays alive because start waits on started until
    // the thread sets it.
    impl->thread = std::thread([impl = impl.get(), busAddress, &ready] {
        // Makes this context the thread default, so the proxy's signals are dispatched by this
        // thread's loop.
        g_main_context_push_thread_default(impl->context);
        GError* error = nullptr;
        if (busAddress)
            impl->bus = g_dbus_connection_new_for_address_sync(
                busAddress->c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        else
            impl->bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (impl->bus) {
            // A bus connection that closes must not end the process, which GLib does by default
            // for the shared bus connection.
            g_dbus_connection_set_exit_on_close(impl->bus, FALSE);
            impl->proxy = g_dbus_proxy_new_sync(impl->bus, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, kService, kPath,
                                                kInterface, nullptr, &error);
        }
        if (impl->proxy) {
            g_signal_connect(impl->proxy, "g-properties-changed", G_CALLBACK(Impl::propertiesChanged), impl);
            g_signal_connect(impl->proxy, "notify::g-name-owner", G_CALLBACK(Impl::ownerChanged), impl);
            impl->refresh();
        } else {
            Log::line(std::string("[SensorProxy] no orientation sensor: ") + (error ? error->message : "no bus"));
        }
        g_clear_error(&error);
        // Set after the first refresh, so start returns with availability and orientation already
        // filled in, or after the failure was logged.
        ready.set_value();
        // Runs until the destructor's idle source quits it; without a proxy the thread goes
        // straight to teardown.
        if (impl->proxy) g_main_loop_run(impl->loop);
        if (impl->proxy) {
            gchar* nameOwner = g_dbus_proxy_get_name_owner(impl->proxy);
            // Releases only a claim that was made, and only while the service still has an owner.
            if (impl->claimed && nameOwner) {
                GVariant* r = g_dbus_proxy_call_sync(impl->proxy, "ReleaseAccelerometer", nullptr,
                                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
                if (r) g_variant_unref(r);
            }
            g_free(nameOwner);
            g_signal_handlers_disconnect_by_data(impl->proxy, impl);
            g_object_unref(impl->proxy);
            impl->proxy = nullptr;
        }
        if (impl->bus) {
            g_dbus_connection_flush_sync(impl->bus, nullptr, nullptr);
            // Only a private connection made from an address is closed; the shared system bus
            // connection is only unreffed.
            if (busAddress) g_dbus_connection_close_sync(impl->bus, nullptr, nullptr);
            g_object_unref(impl->bus);
            impl->bus = nullptr;
        }
        // Unsubscribing the proxy's signals frees their data from idle callbacks on this context:
        // run them before leaving, or that data is lost.
        while (g_main_context_iteration(impl->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl->context);
    });
    // Blocks until the thread has connected and refreshed once, or has failed.
    started.wait();
    self->impl_ = impl;
    return self;
}

SensorProxyOrientation::~SensorProxyOrientation() {
    // Nothing runs and nothing needs tearing down without impl_.
    if (!impl_) return;
    // Quit from inside the loop: a quit before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop, nullptr);
    g_source_attach(quit, impl_->context);
    g_source_unref(quit);
    // The join waits for the release and teardown on the thread before the loop and context are
    // freed.
    if (impl_->thread.joinable()) impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

void SensorProxyOrientation::setOnChange(std::function<void()> handler) {
    // Same lock that refresh takes to copy the handler.
    std::lock_guard l(impl_->mutex);
    impl_->onChange = std::move(handler);
}

} // namespace platform
