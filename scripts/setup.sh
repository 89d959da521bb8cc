#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 machine; quick when all is present.
# Built and fetched dependencies live under $TARLUME_CACHE (default ~/.cache/tarlume).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${TARLUME_CACHE:-$HOME/.cache/tarlume}"
mkdir -p "$cache"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl openssl xz-utils dpkg-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev libgtest-dev libgmock-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libgl-dev libstb-dev
  fonts-dejavu-core xvfb xauth libgl1-mesa-dri xdotool python3-pyte
  g++-mingw-w64-x86-64-posix wine64
  clang libclang-rt-14-dev clang-format-14 ccache
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm >/dev/null
fi

# Debian source packages for the GUI stack, fetched through a private apt configuration.
src="$cache/sources"
if [ ! -f "$src/.complete" ]; then
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src"
  . "$here/scripts/apt-archive.sh"
  apt_archive_uris
  cat > "$apt_dir/sources.list.d/tarlume.sources" <<SOURCES
Types: deb-src
URIs: $debian_archive
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o APT::Sandbox::User=root -o Acquire::Retries=3)
  apt-get "${apt_opts[@]}" update -qq
  (cd "$src" && apt-get "${apt_opts[@]}" source --download-only glfw3/trixie nanovg/trixie nanosvg/trixie >/dev/null 2>&1 || true)
  for pkg in glfw3 nanovg nanosvg; do
    tarball=$(ls "$src"/${pkg}_*.orig.tar.* 2>/dev/null | head -1)
    [ -n "$tarball" ] || { echo "setup: could not fetch the $pkg source package" >&2; exit 1; }
    rm -rf "$src/$pkg.tmp" && mkdir -p "$src/$pkg.tmp"
    tar -xf "$tarball" -C "$src/$pkg.tmp"
    rm -rf "$src/$pkg"
    mv "$src/$pkg.tmp"/* "$src/$pkg"
    rmdir "$src/$pkg.tmp"
  done
  touch "$src/.complete"
fi

# Brand fonts from the npm registry, pinned by the lock file.
if [ -f "$here/assets/fonts/package-lock.json" ] && [ ! -d "$here/assets/fonts/node_modules/@expo-google-fonts/dm-sans" ]; then
  (cd "$here/assets/fonts" && npm ci --no-audit --no-fund --silent)
fi
echo "setup: ready"
