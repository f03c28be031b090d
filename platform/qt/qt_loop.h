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
    // showGapMs: while the program is busy, the widgets follow the models at most this often;
    // a program that waits shows every change at once.
    explicit QtLoopPlug(int minPumpGapMs = 10, int showGapMs = 100);
    void Pump() override;
    bool Wait(std::int64_t waitMs) override;
    void Wake() override;
    // The longest real time between two Qt passes since the last reset (benchmarks): how long
    // the window could not answer. Time spent waiting in Qt's dispatcher does not count.
    std::int64_t LongestGapMs() const { return longestGap_; }
    // Real time spent in the passes that showed the models' changes, and in those that only
    // took input, with their counts, since the last reset (benchmarks).
    std::int64_t ShownMicros() const { return shownUs_; }
    std::int64_t InputMicros() const { return inputUs_; }
    std::int64_t ShownPasses() const { return shownPasses_; }
    std::int64_t InputPasses() const { return inputPasses_; }
    std::int64_t LongestPassMicros() const { return longestPassUs_; }
    // Starts measuring anew from now.
    void ResetGap();
    void SetMinPumpGap(int ms) { minGap_ = ms; }
    void SetShowGap(int ms) { showGap_ = ms; }

private:
    void Pass(bool show);
    void NotePass();
    int minGap_;
    int showGap_;
    std::int64_t lastShown_ = -1;
    std::int64_t lastPass_ = -1;
    std::int64_t longestGap_ = 0;
    std::int64_t shownUs_ = 0, inputUs_ = 0, shownPasses_ = 0, inputPasses_ = 0, longestPassUs_ = 0;
};

// Plugs Qt into the current loop (the QApplication must exist); returns the plug.
QtLoopPlug* InstallQtLoop(vcl::EventLoop& loop);
void RemoveQtLoop(vcl::EventLoop& loop);

}  // namespace qtb
