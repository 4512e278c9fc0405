# The window tests of tests/app that run on Windows too, built in the MinGW tree and run under
# Wine from the Linux one. The per-OS helpers (tests/app/posix, tests/win32/window) give them
# the platform's ports (the simulated device is a COM name; the port watch looks at a registry
# key of the test's own) and settings (registry values shown in the INI file's notation; the
# cases only a file can hold are skipped there). Left out: log_view, hotplug, ports and
# session (ptys, tessaly-sim processes, POSIX headers).
set(quillet_win32_window_tests gauge_test layout_test operations_test hex_view_test lists_test settings_test)
