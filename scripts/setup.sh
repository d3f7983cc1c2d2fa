#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing, without the
# packages they merely recommend (every command and test here runs without those).
# Usage: scripts/setup.sh GROUP...   (groups: native, windows, win32, bench, fuzz, browser, package)
# The win32 group is Wine's 32-bit side; on a machine that does not run 32-bit programs it is
# left out (the commands that use it say so).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A groups=(
  [native]="g++ cmake make libgtest-dev googletest libpng-dev pkg-config libexpat1-dev
           scdoc mandoc man-db bash-completion libtiff-dev libdeflate-dev libjpeg62-turbo-dev
           fonts-dejavu-core tmux libcpp-httplib-dev"
  [windows]="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
             binutils-mingw-w64-i686 googletest wine wine64 fonts-wine libxrender1 xvfb xauth
             x11-utils imagemagick zip"
  [win32]="wine32:i386 libxrender1:i386"
  [bench]="libbenchmark-dev python3 python3-pil python3-scipy python3-skimage imagemagick libstb-dev
           hyperfine libvips-tools"
  [fuzz]="clang libclang-rt-14-dev"
  [browser]="python3 chromium chromium-driver python3-selenium"
  [package]="dpkg-dev fakeroot lintian"
)

wanted=()
declare -A seen=()
need_i386=false
for g in "$@"; do
  [[ -n "${groups[$g]:-}" ]] || { echo "setup: unknown group $g" >&2; exit 2; }
  if [[ $g == win32 ]]; then
    scripts/runs-32bit || continue
    need_i386=true
  fi
  for p in ${groups[$g]}; do
    [[ -n "${seen[$p]:-}" ]] && continue
    seen[$p]=1
    wanted+=("$p")
  done
done

add_i386=false
if $need_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then add_i386=true; fi

# A package named without an architecture is wanted for this machine's own (or for all).
native=$(dpkg --print-architecture)
installed() {
  local p=$1 want=$native
  [[ $p == *:* ]] && want=${p##*:}
  dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$p" 2>/dev/null |
    grep -qE "^($want|all) installed\$"
}
missing=()
for p in "${wanted[@]}"; do
  installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && ! $add_i386 && exit 0

if [[ $(id -u) -ne 0 ]]; then
  $add_i386 && echo "setup: the i386 architecture is needed (dpkg --add-architecture i386)" >&2
  echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
if $add_i386; then
  echo "setup: adding the i386 architecture for Wine's 32-bit side" >&2
  dpkg --add-architecture i386
fi
[[ ${#missing[@]} -eq 0 ]] && { apt-get update -qq; exit 0; }
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
