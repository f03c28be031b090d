// The binding of the gauge, drawn as a progress bar.
#pragma once

#include "platform/qt/bindings/control.h"

class QProgressBar;

namespace qtb::bindings {

class GaugeBinding : public ControlBinding {
public:
    GaugeBinding(TGauge* g, QProgressBar* w);
    void Refresh() override;
    TGauge* gauge;
};

}  // namespace qtb::bindings
