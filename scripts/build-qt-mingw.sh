#!/usr/bin/env bash
# Builds the Qt kit the Windows window needs: Debian's qt6-base source (the same 6.4.2 as the
# Linux qt6-base-dev, whose moc/rcc/uic the cross build runs), cross-compiled with the
# MinGW-w64 POSIX compilers into a prefix outside the tree, plus a .tar.xz of that prefix.
#   scripts/build-qt-mingw.sh            # nice -n 19 recommended: it takes a long while
# QUILLET_QT_WORK   where the source and the build go (default ~/.cache/quillet-qt-mingw)
# QUILLET_QT_MINGW  the prefix (default $QUILLET_QT_WORK/prefix)
# QUILLET_QT_JOBS   parallel jobs (default: the number of cores)
# Does nothing when the prefix already holds a finished kit.
set -euo pipefail

work=${QUILLET_QT_WORK:-$HOME/.cache/quillet-qt-mingw}
prefix=${QUILLET_QT_MINGW:-$work/prefix}
jobs=${QUILLET_QT_JOBS:-$(nproc)}
host_cmake=/usr/lib/x86_64-linux-gnu/cmake
stamp=$prefix/.quillet-kit-done

if [ -e "$stamp" ]; then
  echo "Qt kit for MinGW already built in $prefix"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The host side: Linux Qt (its tools and Qt6HostInfo), the cross compilers, and apt-get source.
need=()
for p in qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix dpkg-dev perl xz-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# apt-get source needs a deb-src entry for bookworm main.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding a deb-src entry for Debian bookworm main"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $sudo tee /etc/apt/sources.list.d/quillet-deb-src.sources >/dev/null
  $sudo apt-get update -qq
fi

mkdir -p "$work"
cd "$work"
# Debian's patches (its security fixes among them) are applied as the source is unpacked.
src=$work/qtbase-src
if [ ! -e "$src/.cmake.conf" ]; then
  rm -rf "$src"
  ls qt6-base_*.dsc >/dev/null 2>&1 || apt-get source --download-only qt6-base
  dpkg-source --no-check -x qt6-base_*.dsc "$src" >/dev/null
fi
# Qt 6.4 builds its DirectWrite font database into Gui only together with Direct2D, which is
# off here, while the windows plugin asks for it whenever DirectWrite 3 is there: the plugin
# then fails to link. Ask in the plugin as Gui builds it (it only serves
# -platform windows:fontengine=directwrite; the default GDI font database is unchanged).
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
  "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
version=$(sed -n 's/^set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$src/.cmake.conf")
echo "Qt source: $src ($version)"

# Compilers only: Qt's DLLs link the MinGW runtime DLLs, which the deploy step copies.
cat > "$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Only Core, Gui, Widgets and Test (the window's offscreen tests), with the windows and
# offscreen platform plugins. Everything that needs a library from the system is either off
# (OpenGL, D-Bus, ICU, SSL; dynamic OpenGL too, which stays on by default with OpenGL off and
# then fails to build in the windows platform plugin) or taken from Qt's own bundled copies (zlib, libpng, libjpeg,
# freetype, harfbuzz, pcre2), so the kit needs nothing but the MinGW runtime. Tablet events
# are off: Debian's source leaves out the wintab header the windows plugin needs for them.
# Nor the direct2d platform plugin (the windows one again, drawn through Direct2D) or the GIF
# and JPEG image plugins: the window shows no such pictures.
build=$work/build
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_ltcg=OFF -DFEATURE_direct2d=OFF -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF \
  "${launcher[@]}"

start=$(date +%s)
cmake --build "$build" --parallel "$jobs"
cmake --install "$build" --strip  # the DLLs without their symbols: a third the size
echo "Qt built in $(( $(date +%s) - start )) s"

touch "$stamp"
tarball=$work/quillet-qt-mingw-$version.tar.xz
# The tarball unpacks to one folder, quillet-qt-mingw-<version>, wherever it is put.
base=$(basename "$prefix")
XZ_OPT=${XZ_OPT:--6} tar -C "$(dirname "$prefix")" --transform "s,^$base,quillet-qt-mingw-$version," \
  -cJf "$tarball" "$base"
du -sh "$prefix" "$tarball"
