#include "platform/qt/qt_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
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

QtLoopPlug::QtLoopPlug(int minPumpGapMs) : minGap_(minPumpGapMs) {}

void QtLoopPlug::Pass() {
    std::int64_t now = RealMs();
    if (lastPass_ >= 0 && now - lastPass_ > longestGap_) longestGap_ = now - lastPass_;
    lastPass_ = now;
    qtb::Refresh();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qtb::Refresh();  // what the input just changed shows in this pass
}

void QtLoopPlug::Pump() {
    if (lastPass_ >= 0 && RealMs() - lastPass_ < minGap_) return;
    Pass();
}

bool QtLoopPlug::Wait(std::int64_t waitMs) {
    qtb::Refresh();
    if (waitMs > 0) {
        // A timer of Qt's own ends the wait when our next timer is due.
        QTimer due;
        due.setSingleShot(true);
        due.start(static_cast<int>(std::min<std::int64_t>(waitMs, 1 << 30)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    Pass();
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
