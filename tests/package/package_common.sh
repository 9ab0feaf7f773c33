# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# What both package checks share; sourced by them with `build` set to the build directory.

: "${build:?package_common.sh is sourced with build set to the build directory}"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Makes the .deb with CPack in a directory of its own under $1, so that no other run's files
# get in the way, and sets `deb` to its path.
make_deb() {
  # CPack's install writes the build's install_manifest.txt, the record an install from the
  # source is removed by: the build's own is kept as it was.
  manifest="$build/install_manifest.txt"
  [ ! -e "$manifest" ] || cp -p "$manifest" "$1/install_manifest.txt"
  made=0
  (cd "$build" && cpack -G DEB -B "$1/package" --config "$build/CPackConfig.cmake") \
    >"$1/cpack.log" 2>&1 || made=$?
  if [ -e "$1/install_manifest.txt" ]; then
    cp -p "$1/install_manifest.txt" "$manifest"
  else
    rm -f "$manifest"
  fi
  [ "$made" -eq 0 ] || { cat "$1/cpack.log" >&2; fail "cpack did not make the package"; }
  set -- "$1"/package/keltra_*.deb
  if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no single keltra .deb: $*"; fi
  # shellcheck disable=SC2034  # the scripts that source this one use it
  deb=$1
}
