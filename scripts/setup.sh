#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing.
# Usage: scripts/setup.sh GROUP...   (groups: native, windows, bench, fuzz)
set -euo pipefail

declare -A groups=(
  [native]="g++ cmake make libgtest-dev googletest libpng-dev pkg-config"
  [windows]="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 googletest wine wine64 fonts-wine xvfb x11-utils imagemagick"
  [bench]="libbenchmark-dev python3 python3-pil imagemagick libstb-dev"
  [fuzz]="clang libclang-rt-14-dev"
)

wanted=()
for g in "$@"; do
  [[ -n "${groups[$g]:-}" ]] || { echo "setup: unknown group $g" >&2; exit 2; }
  wanted+=(${groups[$g]})
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >&2
