#include "platform/qt/qt_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/qt/binder.h"

namespace qtb {

namespace {
std::int64_t RealMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
std::unique_ptr<QtLoopPlug> g_plug;
}  // namespace

QtLoopPlug::QtLoopPlug(int minPumpGapMs, int showGapMs) : minGap_(minPumpGapMs), showGap_(showGapMs) {}

void QtLoopPlug::NotePass() {
    std::int64_t now = RealMs();
    if (lastPass_ >= 0 && now - lastPass_ > longestGap_) longestGap_ = now - lastPass_;
    lastPass_ = now;
}

void QtLoopPlug::Pass(bool show) {
    NotePass();
    const auto start = std::chrono::steady_clock::now();
    if (show) {
        lastShown_ = lastPass_;
        qtb::Refresh();
    }
    // Delivers input, then paints what the refresh changed. A person's action shows at once:
    // the binder refreshes after it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    (show ? shownUs_ : inputUs_) += us;
    longestPassUs_ = std::max<std::int64_t>(longestPassUs_, us);
    ++(show ? shownPasses_ : inputPasses_);
}

void QtLoopPlug::ResetGap() {
    longestGap_ = 0;
    shownUs_ = inputUs_ = shownPasses_ = inputPasses_ = longestPassUs_ = 0;
    lastPass_ = RealMs();
}

void QtLoopPlug::Pump() {
    const std::int64_t now = RealMs();
    if (lastPass_ >= 0 && now - lastPass_ < minGap_) return;
    // A busy program (a copy polling once per block) takes input at every pass, but shows what
    // it did only every showGap_: each showing costs a paint, and nobody reads faster than that.
    // A person's own action is shown at once (the binder refreshes after it).
    Pass(lastShown_ < 0 || now - lastShown_ >= showGap_);
}

bool QtLoopPlug::Wait(std::int64_t waitMs) {
    qtb::Refresh();
    if (waitMs > 0) {
        // Waiting in Qt's dispatcher delivers input as it comes: the time waited is no freeze.
        NotePass();
        // A timer of Qt's own ends the wait when our next timer is due.
        QTimer due;
        due.setSingleShot(true);
        due.start(static_cast<int>(std::min<std::int64_t>(waitMs, 1 << 30)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        lastPass_ = RealMs();
    }
    Pass(true);
    return true;  // a person can always still act
}

void QtLoopPlug::Wake() {
    if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) d->wakeUp();
}

QtLoopPlug* InstallQtLoop(vcl::EventLoop& loop) {
    if (!g_plug) g_plug = std::make_unique<QtLoopPlug>();
    loop.SetPlug(g_plug.get());
    return g_plug.get();
}

void RemoveQtLoop(vcl::EventLoop& loop) { loop.SetPlug(nullptr); }

}  // namespace qtb
