# The window tests of tests/app that run on Windows too: those that need no pty, no
# tessaly-sim process and nothing of the INI file beyond what tests/win32/window shows of the
# registry in its notation. Built in the MinGW tree, run under Wine from the Linux one.
set(quillet_win32_window_tests gauge_test hex_view_test layout_test lists_test operations_test)
