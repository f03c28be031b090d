// Worker threads whose only way into the user interface is a synchronized call.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/vcl/core.h"

namespace vcl {

class TThread : public TObject {
public:
    explicit TThread(bool createSuspended = true);
    // Asks the thread to end and joins it. A derived class whose Execute may still be running
    // must call WaitFor in its own destructor, before its members go.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    void WaitFor();
    bool Finished() const { return finished_; }
    // Process end does not wait for such a thread.
    void Detach();

protected:
    virtual void Execute() = 0;
    // Runs fn on the user-interface thread and waits for it.
    void Synchronize(const std::function<void()>& fn);

private:
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace vcl
