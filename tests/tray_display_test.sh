#!/usr/bin/env bash
# The tray and minimise tests of both programs on a real X display under Xvfb, with a tray of
# the display's own (trayer), as a desktop with a notification area has one:
#   tests/tray_display_test.sh BUILD
# Skipped (exit 77) with the reason where Xvfb or trayer is missing.
set -u
bin="$1"
command -v xvfb-run >/dev/null || { echo "SKIPPED: xvfb-run is not installed"; exit 77; }
command -v trayer >/dev/null || { echo "SKIPPED: trayer, the test display's tray, is not installed"; exit 77; }
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  trayer --edge top >/dev/null 2>&1 &
  tray=$!
  QT_QPA_PLATFORM=xcb "$0/tests/window_tests" --gtest_filter="TrayWindowTest.*"; a=$?
  # Not the scheduler started minimised: its window is minimised before it is first mapped, and
  # on a display without a window manager whether it stays so is a guess of the toolkit, which a
  # loaded machine sometimes loses. That start is tested offscreen with the rest of the suite.
  QT_QPA_PLATFORM=xcb "$0/tests/scheduler_window_tests" --gtest_filter="-SchedulerStartedWithMin.*"; b=$?
  kill $tray 2>/dev/null
  [ $a -eq 0 ] && [ $b -eq 0 ]' "$bin"
