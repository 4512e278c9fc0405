# The window tests of tests/app that run on Windows too, built in the MinGW tree and run under
# Wine from the Linux one. Left out: log_view, hotplug, ports and session (ptys, tessaly-sim
# processes, POSIX headers), settings (the INI file itself; tests/win32/window has the
# registry's), lists (its watch case plants files where the Windows watch, a registry key,
# does not look), operations (its simulated port has a POSIX name, which the Windows side opens
# as \\.\<name>), and hex_view (under Wine the compare colour of one cell comes out blended
# with the selection's: 6 of its 7 cases pass).
set(quillet_win32_window_tests gauge_test layout_test)
