#include "platform/loop/SerialQueue.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <future>
#include <thread>

namespace platform {

struct SerialQueue::Impl : std::enable_shared_from_this<SerialQueue::Impl> {
    std::string label;
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;
    std::thread::id threadId;
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    std::promise<void> started;
    auto f = started.get_future();
    // The thread holds the state too: a queue destroyed from its own work cannot join itself, so its
    // thread releases the state (the io_context, its descriptors and the work it never ran) once
    // that work has returned.
    impl_->thread = std::thread([impl = impl_, &started]() mutable {
        impl->threadId = std::this_thread::get_id();
        started.set_value();
        impl->io.run();
        impl.reset();
    });
    f.wait();
}

SerialQueue::~SerialQueue() {
    impl_->guard.reset();
    impl_->io.stop();
    if (!impl_->thread.joinable()) return;
    if (isCurrent()) {
        // Destroyed from its own work: run() returns as soon as this work does, and the thread
        // then drops the last hold on the state.
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
}

const std::string& SerialQueue::label() const { return impl_->label; }

void SerialQueue::async(std::function<void()> fn) {
    boost::asio::post(impl_->io, std::move(fn));
}

WorkItemPtr SerialQueue::asyncAfter(Seconds delay, std::function<void()> fn) {
    auto item = std::make_shared<WorkItem>(std::move(fn));
    std::weak_ptr<Impl> weak = impl_;
    auto& loop = MainLoop::main();
    if (loop.clock().isVirtual()) {
        loop.postDelayed(delay, [weak, item] {
            if (auto impl = weak.lock()) boost::asio::post(impl->io, [item] { item->perform(); });
        });
        return item;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(impl_->io);
    timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        delay.count() > 0 ? delay : Seconds(0)));
    timer->async_wait([timer, item](const boost::system::error_code& ec) {
        if (!ec) item->perform();
    });
    return item;
}

bool SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) return false;
    // Shared, not on this stack: the queue notifies after setting the flag, by which time this
    // caller may already have returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    boost::asio::post(impl_->io, [&fn, done] {
        fn();
        done->store(true, std::memory_order_release);
        done->notify_one();
    });
    if (impl_->io.stopped()) return false;
    // Most sync calls are short hops (is the cable connected, hand over a frame): spinning briefly
    // saves the caller a sleep and a wake-up, which on a virtual machine costs more than the work.
    for (int i = 0; i < 2000 && !done->load(std::memory_order_acquire); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    while (!done->load(std::memory_order_acquire)) done->wait(false, std::memory_order_acquire);
    return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == impl_->threadId; }

boost::asio::io_context& SerialQueue::io() { return impl_->io; }

} // namespace platform
