/*
 * Runs a file search on its own thread and provides a mailbox for waiting until it is over. The
 * worker stores its outcome before it calls post, so the outcome may be read only after the post
 * has arrived. Cancelling just sets the shared stop flag, and the post still follows.
 */
#include "installer/ui/locate_thread.h"

#include <chrono>

#include "installer/script/file_search.h"

LocateThread::LocateThread(std::string name, std::string startDirectory, std::atomic<bool>& stop)
    : name_(std::move(name)), startDirectory_(std::move(startDirectory)), stop_(stop) {}

LocateThread::~LocateThread() {
    // The thread uses this object's members, so they must outlive it.
    if (thread_.joinable()) thread_.join();
}

void LocateThread::start(std::function<void()> post) {
    stop_ = false;
    thread_ = std::thread([this, post = std::move(post)] {
        std::string path;
        found_ = SearchFile(name_, startDirectory_, stop_, path);
        if (found_) result_ = std::move(path);
        post();
    });
}

void LocateThread::cancel() {
    stop_ = true;
}

void Mailbox::post() {
    std::lock_guard lock(mutex_);
    posted_ = true;
    arrived_.notify_all();
}

void Mailbox::wait() {
    std::unique_lock lock(mutex_);
    // The condition also covers a post that came before the wait, and spurious wake-ups.
    arrived_.wait(lock, [this] { return posted_; });
}

bool Mailbox::waitFor(int milliseconds) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return posted_; });
}
