#!/usr/bin/env bash
# Builds the Windows (mingw-w64) dependencies into a cached prefix and prints its path on
# the last line: OpenSSL libcrypto and libcurl (Schannel) from Debian's source packages,
# {fmt} from Debian's source package (compiled once: header-only {fmt} costs seconds in
# every file that formats), GoogleTest from /usr/src/googletest, a CMake package file for
# the header-only nlohmann-json, and for the window GLFW 3.4 (Win32 back end, from the
# source package scripts/setup.sh fetched) and the GLEW OpenGL loader from Debian's source
# package. A finished prefix is reused as it is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${TARLUME_CACHE:-$HOME/.cache/tarlume}"
toolchain="$here/cmake/mingw-w64.cmake"
jobs="$(nproc)"
glfw_tarball="$(ls "$cache"/sources/glfw3_*.orig.tar.* 2>/dev/null | head -1)"
if [ -z "$glfw_tarball" ] || [ ! -d "$cache/sources/glfw3" ]; then
  echo "windows-deps: no GLFW source in $cache/sources: run scripts/setup.sh" >&2
  exit 1
fi

# The key changes whenever anything that shapes the prefix changes.
key="$( {
  cat "${BASH_SOURCE[0]}" "$toolchain"
  x86_64-w64-mingw32-g++-posix --version
  dpkg-query -W -f='${Version}\n' libgtest-dev libfmt-dev nlohmann-json3-dev
  basename "$glfw_tarball"
} | sha256sum | cut -c1-16)"
prefix="$cache/mingw/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache/mingw"
exec 9>"$cache/mingw/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
work="$cache/mingw/$key.work"
rm -rf "$work"
mkdir -p "$prefix" "$work"
step() { echo "windows-deps: $*" >&2; }
run() {  # run LOG-NAME COMMAND...: quiet unless it fails
  if ! "${@:2}" >>"$work/$1.log" 2>&1; then
    tail -n 60 "$work/$1.log" >&2
    echo "windows-deps: failed: ${*:2} (log in $work/$1.log)" >&2
    exit 1
  fi
}

# Source packages through a private apt configuration; bookworm-security has the newest
# OpenSSL of the release.
apt_dir="$cache/apt-windows"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
. "$here/scripts/apt-archive.sh"
apt_archive_uris
cat > "$apt_dir/sources.list.d/tarlume-windows.sources" <<SOURCES
Types: deb-src
URIs: $debian_archive
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
if [ -n "$debian_security_archive" ]; then
  cat >> "$apt_dir/sources.list.d/tarlume-windows.sources" <<SOURCES

Types: deb-src
URIs: $debian_security_archive
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
fi
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o APT::Sandbox::User=root -o Acquire::Retries=3)
step "fetching openssl, curl, fmt and glew sources"
run fetch apt-get "${apt_opts[@]}" update
mkdir -p "$work/src"
# Some .dsc/.debian.tar.xz files answer 404 on this mirror, so apt exits non-zero after
# fetching and hash-checking the .orig tarballs: check for those instead. The Debian patches
# are not needed (curl's only touch autotools files).
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only openssl curl fmtlib glew >>"$work/fetch.log" 2>&1 || true)
unpack() {  # unpack NAME: the upstream tree of a fetched source package, under a fixed name
  local tarball
  tarball="$(find "$work/src" -maxdepth 1 -name "${1}_*.orig.tar.*" ! -name '*.asc' | head -1)"
  [ -n "$tarball" ] || { cat "$work/fetch.log" >&2; echo "windows-deps: could not fetch the $1 source package" >&2; exit 1; }
  mkdir -p "$work/$1.tmp"
  tar -xf "$tarball" -C "$work/$1.tmp"
  mv "$work/$1.tmp"/* "$work/$1"
  rmdir "$work/$1.tmp"
}
unpack openssl
unpack curl
unpack fmtlib
unpack glew
openssl_src="$work/openssl"
curl_src="$work/curl"
fmt_src="$work/fmtlib"
glew_src="$work/glew"

# Only libcrypto's digests, HMAC, Ed25519 and randomness are used (TLS is Schannel's), so
# the algorithms and formats nothing here needs are left out: it halves the build.
openssl_unused=(no-legacy no-des no-rc2 no-rc4 no-rc5 no-idea no-bf no-cast no-camellia no-aria
                no-seed no-sm2 no-sm3 no-sm4 no-whirlpool no-mdc2 no-md4 no-rmd160 no-cms no-ts
                no-ocsp no-srp no-ct no-dsa no-siphash no-ocb no-gost no-ssl3 no-comp no-ui-console
                no-scrypt no-ec2m no-psk no-srtp no-dtls no-cmp no-rfc3779 no-multiblock no-sctp)
build_openssl() {
  cd "$openssl_src"
  run openssl ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix \
    --prefix="$prefix" --libdir=lib no-shared no-module no-dso no-engine no-tests no-autoload-config \
    "${openssl_unused[@]}"
  run openssl make -j"$jobs" build_libs
  run openssl make install_dev
}
build_curl() {
  run curl cmake -S "$curl_src" -B "$work/curl-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
  run curl cmake --build "$work/curl-build" -j "$jobs"
  run curl cmake --install "$work/curl-build"
}
build_gtest() {
  run gtest cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  run gtest cmake --build "$work/gtest-build" -j "$jobs"
  run gtest cmake --install "$work/gtest-build"
}
build_fmt() {
  run fmt cmake -S "$fmt_src" -B "$work/fmt-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON
  run fmt cmake --build "$work/fmt-build" -j "$jobs"
  run fmt cmake --install "$work/fmt-build"
}
# GLFW's Win32 back end opens opengl32.dll itself at run time.
build_glfw() {
  run glfw cmake -S "$cache/sources/glfw3" -B "$work/glfw-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON
  run glfw cmake --build "$work/glfw-build" -j "$jobs"
  run glfw cmake --install "$work/glfw-build"
}
# GLEW is one C file; the package file below links it to opengl32, which the project's
# build delay-loads.
build_glew() {
  mkdir -p "$prefix/include/GL" "$prefix/lib"
  run glew x86_64-w64-mingw32-gcc-posix -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$glew_src/include" \
    -c "$glew_src/src/glew.c" -o "$work/glew.o"
  run glew x86_64-w64-mingw32-ar rcs "$prefix/lib/libglew32s.a" "$work/glew.o"
  cp "$glew_src/include/GL/glew.h" "$glew_src/include/GL/wglew.h" "$prefix/include/GL/"
  mkdir -p "$prefix/lib/cmake/glew"
  cat > "$prefix/lib/cmake/glew/glew-config.cmake" <<'CONFIG'
if(NOT TARGET GLEW::glew)
  add_library(GLEW::glew STATIC IMPORTED)
  set_target_properties(GLEW::glew PROPERTIES
    IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/../../libglew32s.a"
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include"
    INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC;GLEW_NO_GLU"
    INTERFACE_LINK_LIBRARIES "opengl32")
endif()
CONFIG
}
# OpenSSL and curl build in parallel; the others are quick.
step "building openssl, curl, fmt, googletest, glfw and glew for Windows"
build_openssl & openssl_pid=$!
build_curl & curl_pid=$!
(build_gtest && build_fmt && build_glfw && build_glew) & small_pid=$!
status=0
wait "$openssl_pid" || status=1
wait "$curl_pid" || status=1
wait "$small_pid" || status=1
[ "$status" = 0 ] || exit 1

# Header-only nlohmann-json: a folder of symlinks, so the host's /usr/include never reaches
# the cross compiler (glibc headers would shadow mingw's).
mkdir -p "$prefix/header-only"
ln -sfn /usr/include/nlohmann "$prefix/header-only/nlohmann"
json_version="$(sed -n 's/^#define NLOHMANN_JSON_VERSION_\(MAJOR\|MINOR\|PATCH\) *\([0-9]*\).*/\2/p' \
  /usr/include/nlohmann/detail/abi_macros.hpp | paste -sd.)"
package() {  # package NAME TARGET VERSION DEFINES
  mkdir -p "$prefix/lib/cmake/$1"
  cat > "$prefix/lib/cmake/$1/$1-config.cmake" <<CONFIG
if(NOT TARGET $2)
  add_library($2 INTERFACE IMPORTED)
  set_target_properties($2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "\${CMAKE_CURRENT_LIST_DIR}/../../../header-only"
    INTERFACE_COMPILE_DEFINITIONS "$4")
endif()
CONFIG
  cat > "$prefix/lib/cmake/$1/$1-config-version.cmake" <<VERSION
set(PACKAGE_VERSION "$3")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
VERSION
}
package nlohmann_json nlohmann_json::nlohmann_json "$json_version" ""

touch "$prefix/.complete"
rm -rf "$work"
step "dependencies ready in $prefix"
echo "$prefix"
