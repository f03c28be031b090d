// Bindings of the page controls: the tab set and the notebook.
#pragma once

#include "platform/qt/bindings/control.h"

class QTabBar;

namespace qtb::bindings {

class TabSetBinding : public ControlBinding {
public:
    TabSetBinding(TTabSet* t, QTabBar* w);
    void Refresh() override;
    TTabSet* tabs;
};

class NotebookBinding : public ControlBinding {
public:
    NotebookBinding(TNotebook* n, QWidget* w);
    void Refresh() override;
    TNotebook* book;
};

}  // namespace qtb::bindings
