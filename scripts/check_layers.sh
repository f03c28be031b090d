#!/usr/bin/env bash
# Checks that every include keeps to the layers (docs/architecture.md has the table): prints each
# include that crosses a line it may not and fails; prints nothing and succeeds while they hold.
#   scripts/check_layers.sh [SOURCE_DIR]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
bad=0
# forbid PATTERN FOLDER...: no include matching PATTERN in the files of the folders given.
forbid() {
  local pattern="$1"; shift
  if grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$@"; then bad=1; fi
}
# The platform knows nothing of the program, and its parts only those below them.
forbid '#include "(engine|reports|settings|ui|scheduler|apps)/' platform/
forbid '#include "platform/(vcl|shell|zip|qt)/' platform/fs/
forbid '#include "platform/(shell|zip|qt)/' platform/vcl/
forbid '#include "platform/(fs|zip|qt)/' platform/shell/
forbid '#include "platform/(shell|qt)/' platform/zip/
forbid '#include "platform/(fs|zip)/' platform/qt/
# No toolkit in the program's own logic: Qt stays in the renderer, the screens and the windowed apps.
if grep -nE '#include <Q|#include "(platform/qt|ui/screens|ui/windowed|scheduler/window)/' \
     -r --include='*.h' --include='*.cpp' engine/ reports/ settings/ ||
   grep -nE '#include <Q|#include "(platform/qt|ui/screens|ui/windowed|scheduler/window)/' \
     ui/*.h ui/*.cpp scheduler/*.h scheduler/*.cpp; then bad=1; fi
# The scheduler is a program of its own.
forbid '#include "(engine|reports|settings|ui)/' scheduler/
# The screens draw the forms; they reach no deeper than the forms and the binder.
forbid '#include "(reports|settings|ui/windowed|platform/(fs|vcl|shell|zip))/' ui/screens/
exit $bad
