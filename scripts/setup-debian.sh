#!/usr/bin/env bash
# Installs what building and testing Quillet needs on Debian 12, when it is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-dejavu-core
          fonts-dejavu-extra fonts-liberation)
packages+=(libcli11-dev nlohmann-json3-dev libtomlplusplus-dev strace)  # quillet-cli: arguments, JSON, job files; its benchmark counts writes
packages+=(g++-mingw-w64-x86-64-posix wine64 googletest nsis)  # the Windows build and installer, their tests under Wine
packages+=(ser2net)  # a real RFC 2217 server for the network port tests
packages+=(clang-14 libclang-rt-14-dev)  # the libFuzzer targets in tests/fuzz
packages+=(scdoc bash-completion)  # the man pages (scdoc to roff); the completion's test
packages+=(zsh fish)  # the completion scripts are tried in each shell
packages+=(gtkwave)  # its vcd2fst and fst2vcd read back the trace exported as VCD in the tests
packages+=(lintian desktop-file-utils appstream man-db)  # checks of the Debian package in CI
packages+=(mold ccache)  # faster links; a compiler cache where the machine keeps one (test.sh)
packages+=(pybind11-dev python3-dev python3-pytest python3-pytest-xdist)  # the Python module quillet and its tests (side by side)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
