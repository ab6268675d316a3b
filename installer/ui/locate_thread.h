// The search dialog's worker: one thread per `findfile` search, and the hand-off between it and
// the dialog that waits for it.
//
//   UI thread                              worker
//   ---------                              ------
//   stop = false; start(post) ------------> SearchFile(name, directory, stop)
//   dialog loop; Cancel: cancel()           stores the result
//     (only sets stop)                      post()   -- last touch of anything shared
//   the posted OK arrives: loop ends  <----
//   result() read; destructor joins
//
// The dialog closes only on the worker's OK, never on Cancel, so it outlives every use the
// worker makes of it. The stop flag is cleared before the thread starts, so a Cancel pressed at
// once is never lost. Nothing else is shared, so no lock is needed beyond the post itself,
// which must be a thread-safe way to reach the UI thread (its call synchronises the result).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class LocateThread {
  public:
    // `stop` is the engine's searchStop; it must outlive this object.
    LocateThread(std::string name, std::string startDirectory, std::atomic<bool>& stop);
    ~LocateThread();  // waits for the worker when it still runs
    LocateThread(const LocateThread&) = delete;
    LocateThread& operator=(const LocateThread&) = delete;

    // Clears the stop flag and starts the search; `post` is called once, on the worker, after
    // the result is stored.
    void start(std::function<void()> post);
    // Asks the search to stop at its next directory (the Cancel button).
    void cancel();

    // Read only after the post has arrived on the UI thread.
    bool found() const { return found_; }
    const std::string& result() const { return result_; }

  private:
    const std::string name_;
    const std::string startDirectory_;
    std::atomic<bool>& stop_;
    bool found_ = false;
    std::string result_;
    std::thread thread_;
};

// A one-slot mailbox through which a worker posts to a thread that waits for it (the hosts
// without an event loop of their own).
class Mailbox {
  public:
    void post();
    void wait();
    // Waits at most `milliseconds`; true when the post had arrived.
    bool waitFor(int milliseconds);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool posted_ = false;
};
