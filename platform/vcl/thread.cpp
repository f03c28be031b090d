/*
 * Runs Execute on a worker std::thread, swallows any exception it throws, then sets the finished
 * flag; the destructor sets the terminate flag and joins, and Synchronize hands work to the loop.
 */
#include "platform/vcl/thread.h"

#include "platform/vcl/loop.h"

namespace vcl {

TThread::TThread(bool createSuspended) {
    if (!createSuspended) Start();
}

TThread::~TThread() {
    terminated_ = true;
    if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
    // Does nothing while a started thread is still joinable; after WaitFor or Detach, Start runs
    // Execute on a new thread.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        try {
            Execute();
        } catch (...) {
        }
        finished_ = true;
    });
}

void TThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void TThread::Detach() {
    if (thread_.joinable()) thread_.detach();
}

void TThread::Synchronize(const std::function<void()>& fn) { Loop().Synchronize(fn); }

}  // namespace vcl
