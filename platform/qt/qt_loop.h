// The Qt plug of our loop: our loop stays the master (the engine pumps it from its stop
// polls, modal forms nest it); the plug delivers Qt's input and paints at every pass and
// waits in Qt's dispatcher until our next timer is due or something is posted.
#pragma once

#include <cstdint>

#include "platform/vcl/loop.h"

namespace qtb {

class QtLoopPlug : public vcl::LoopPlug {
public:
    // minPumpGapMs: a pass that comes sooner than this after the last one skips Qt's event
    // processing (a copy polls once per block; Qt needs far fewer passes than that).
    explicit QtLoopPlug(int minPumpGapMs = 10);
    void Pump() override;
    bool Wait(std::int64_t waitMs) override;
    void Wake() override;
    // The longest real time between two Qt passes since the last reset (benchmarks).
    std::int64_t LongestGapMs() const { return longestGap_; }
    void ResetGap() { longestGap_ = 0; }
    void SetMinPumpGap(int ms) { minGap_ = ms; }

private:
    void Pass();
    int minGap_;
    std::int64_t lastPass_ = -1;
    std::int64_t longestGap_ = 0;
};

// Plugs Qt into the current loop (the QApplication must exist); returns the plug.
QtLoopPlug* InstallQtLoop(vcl::EventLoop& loop);
void RemoveQtLoop(vcl::EventLoop& loop);

}  // namespace qtb
