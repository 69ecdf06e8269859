/*
 * A fake of the sensor proxy service for D-Bus tests. The constructor opens its own bus connection
 * on a dedicated thread with a private GMainContext, registers the object from kXml, requests the
 * well-known name, and only then returns. Method calls count claims and releases in atomics the
 * test thread reads. Property reads and setOrientation's PropertiesChanged signal both run on the
 * service thread, because setOrientation and the destructor post their work there through invoke.
 * SessionBusTest supplies a real-time main loop and the bus address, and skips when no session bus
 * is present.
 */
#pragma once
// A fake iio-sensor-proxy: "net.hadess.SensorProxy" with an accelerometer orientation, on its own
// connection to the given bus and its own GLib context thread. It counts claims and releases and
// emits property changes as the service does.
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace qvtest {

// Introspection data for the object: two methods with no arguments and two read-only properties,
// one boolean and one string.
constexpr const char* kXml = R"(<node><interface name="net.hadess.SensorProxy">
  <method name="ClaimAccelerometer"/><method name="ReleaseAccelerometer"/>
  <property name="HasAccelerometer" type="b" access="read"/>
  <property name="AccelerometerOrientation" type="s" access="read"/>
</interface></node>)";

// The service, on its own connection and GLib context thread.
class FakeSensorProxy {
public:
    explicit FakeSensorProxy(std::string address, std::string orientation = "normal", bool hasAccelerometer = true)
        : orientation_(std::move(orientation)), has_(hasAccelerometer) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> ready;
        auto started = ready.get_future();
        // `ready` lives on the constructor's stack and is captured by reference; started.wait()
        // keeps the constructor from returning before the thread has set it.
        thread_ = std::thread([this, address, &ready] {
            // Made thread-default before connecting and registering, so the connection's dispatch
            // and the vtable handlers run on this thread's loop.
            g_main_context_push_thread_default(context_);
            bus_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
            // Static, so the table outlives the registration. There is no property setter,
            // matching the read-only properties.
            static const GDBusInterfaceVTable vtable = {&FakeSensorProxy::call, &FakeSensorProxy::get, nullptr, {}};
            g_dbus_connection_register_object(bus_, "/net/hadess/SensorProxy", node_->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "net.hadess.SensorProxy", 4u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            // The reply, or nullptr on failure or after the 2000 ms timeout, is discarded; startup
            // continues either way.
            if (r) g_variant_unref(r);
            // Set only after RequestName has returned, so the name request is finished when the
            // constructor returns.
            ready.set_value();
            // Blocks until the destructor posts a quit; the connection and node are then torn down
            // on this same thread.
            g_main_loop_run(loop_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
            g_dbus_node_info_unref(node_);
            g_main_context_pop_thread_default(context_);
        });
        started.wait();
    }
    ~FakeSensorProxy() {
        // The quit is posted to the service thread, and the loop and context are released only
        // after join, once nothing runs on them.
        invoke([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    void setOrientation(std::string text) {
        // orientation_ is written on the service thread, the same thread where get() reads it, so
        // the two never run at once.
        invoke([this, text] {
            orientation_ = text;
            GVariantBuilder changed;
            g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&changed, "{sv}", "AccelerometerOrientation", g_variant_new_string(text.c_str()));
            // A null destination broadcasts the signal; the changed dictionary holds only the
            // orientation, and the nullptr stands for an empty invalidated list.
            g_dbus_connection_emit_signal(bus_, nullptr, "/net/hadess/SensorProxy", "org.freedesktop.DBus.Properties",
                                          "PropertiesChanged",
                                          g_variant_new("(sa{sv}as)", "net.hadess.SensorProxy", &changed, nullptr),
                                          nullptr);
        });
    }
    int claims() const { return claims_.load(); }
    int releases() const { return releases_.load(); }

private:
    void invoke(std::function<void()> fn) {
        // Moved to the heap because the call may run later on the other thread; the destroy notify
        // deletes it once the source is done.
        auto* heap = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                // Runs the function exactly once.
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
        auto* f = static_cast<FakeSensorProxy*>(self);
        // Every method gets an empty reply, including ones other than the two counted.
        if (g_strcmp0(method, "ClaimAccelerometer") == 0) ++f->claims_;
        if (g_strcmp0(method, "ReleaseAccelerometer") == 0) ++f->releases_;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                         gpointer self) {
        auto* f = static_cast<FakeSensorProxy*>(self);
        if (g_strcmp0(property, "HasAccelerometer") == 0) return g_variant_new_boolean(f->has_);
        // Any property other than HasAccelerometer is answered with the orientation string.
        return g_variant_new_string(f->orientation_.c_str());
    }

    std::string orientation_;
    bool has_;
    // Atomic because they are incremented on the service thread and read by the test thread.
    std::atomic<int> claims_{0}, releases_{0};
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::thread thread_;
};

// Tests that talk to a fake service on the private session bus dbus-run-session gives them.
struct SessionBusTest : ::testing::Test {
    // A system clock rather than a virtual one: replies come from a real thread in real time.
    platform::MainLoop& loop = platform::MainLoop::installForTesting(std::make_shared<platform::SystemClock>());
    std::string address;
    void SetUp() override {
        const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // An unset or empty address skips the test instead of failing it.
        if (!a || !*a) GTEST_SKIP() << "run under dbus-run-session";
        address = a;
    }
    // Runs the loop for up to 5 s, then checks the predicate once more so a state reached at the
    // deadline still counts.
    template <class P> bool waitFor(P pred) { return loop.runUntil(pred, platform::Seconds(5)) || pred(); }
};

} // namespace qvtest
