# The window tests of tests/app that run on Windows too, built in the MinGW tree and run under
# Wine from the Linux one. Their ports come from a per-OS helper (tests/app/posix,
# tests/win32/window): the simulated device is a COM name, and the port watch looks at a
# registry key of the test's own. Left out: log_view, hotplug, ports and session (ptys,
# tessaly-sim processes, POSIX headers), and settings (the INI file itself; tests/win32/window
# has the registry's).
set(quillet_win32_window_tests gauge_test layout_test operations_test hex_view_test lists_test)
