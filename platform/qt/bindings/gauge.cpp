#include "platform/qt/bindings/gauge.h"

#include <QEvent>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>

namespace qtb::bindings {

namespace {

// Paints a gauge plainly: a sunken field, the done part in the highlight colour, the percent
// centred and shown in the highlighted text colour where the bar lies beneath it. The style's
// own bar draws animated stripes with wide pens, which cost a run's passes more than all of
// its counters together, at every step of every gauge.
class GaugePainter : public QObject {
public:
    explicit GaugePainter(QProgressBar* bar) : QObject(bar), bar_(bar) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        QPainter p(bar_);
        const QPalette& pal = bar_->palette();
        const QRect r = bar_->rect();
        p.fillRect(r, pal.color(QPalette::Mid));
        const QRect field = r.adjusted(1, 1, -1, -1);
        p.fillRect(field, pal.color(bar_->isEnabled() ? QPalette::Base : QPalette::Window));
        const int span = bar_->maximum() - bar_->minimum();
        const int done = span > 0 ? static_cast<int>(static_cast<long long>(field.width()) *
                                                     (bar_->value() - bar_->minimum()) / span)
                                  : 0;
        const QRect chunk(field.left(), field.top(), std::clamp(done, 0, field.width()), field.height());
        if (chunk.width() > 0) p.fillRect(chunk, pal.color(QPalette::Highlight));
        if (bar_->isTextVisible()) {
            const QString text = bar_->text();
            p.setPen(pal.color(bar_->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
            p.drawText(field, Qt::AlignCenter, text);
            if (chunk.width() > 0) {
                p.setClipRect(chunk);
                p.setPen(pal.color(QPalette::HighlightedText));
                p.drawText(field, Qt::AlignCenter, text);
            }
        }
        return true;
    }

private:
    QProgressBar* bar_;
};

}  // namespace

GaugeBinding::GaugeBinding(TGauge* g, QProgressBar* w) : ControlBinding(g, w), gauge(g) {
    w->setRange(0, 1000);  // 64-bit progress fits any scale
    w->setTextVisible(true);
    w->setAutoFillBackground(true);  // its moves repaint the bar alone (see CaptionBinding)
    w->installEventFilter(new GaugePainter(w));
}

void GaugeBinding::Refresh() {
    ControlBinding::Refresh();
    auto* w = static_cast<QProgressBar*>(widget.data());
    long long lo = gauge->MinValue, hi = gauge->MaxValue, v = gauge->Progress;
    int permille = hi > lo ? static_cast<int>(std::clamp((v - lo) * 1000.0 / double(hi - lo), 0.0, 1000.0)) : 0;
    if (w->value() != permille) {
        // A progress bar paints at once when its value moves; with updates held back it
        // is painted with everything else at the end of the pass.
        w->setUpdatesEnabled(false);
        w->setValue(permille);
        w->setUpdatesEnabled(true);
    }
    const QString text = QString::number(permille / 10) + "%";
    if (w->format() != text) w->setFormat(text);
}

}  // namespace qtb::bindings
