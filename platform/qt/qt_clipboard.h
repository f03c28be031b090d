// The desktop's clipboard for the windowed program: what the program copies can be pasted in
// any other program, and the other way round.
#pragma once

#include <string>

#include "platform/shell/clipboard.h"

namespace qtb {

// Qt's clipboard behind the program's clipboard seam. The QApplication must exist; a call
// from another thread is carried out on the user-interface thread.
class QtClipboard : public hostshell::Clipboard {
public:
    bool SetText(const std::string& text) override;
    std::string GetText() const override;
};

}  // namespace qtb
