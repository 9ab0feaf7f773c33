#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds keltra's .deb with CPack in the build directory given as the only argument,
# installs it with dpkg, runs the installed keltra from PATH in a fresh directory with the
# reply "3" piped in, checks the list file, its version and the man pages, and removes the
# package again. All of it happens in a throwaway root: a mount namespace of the test's own
# in which /usr, /var and /etc are overlays whose changes go to a tmpfs, so the system's own
# /usr/bin and package database never hold the test's keltra and two copies of the test can
# run at once. Exits 77 (skipped) when it cannot make such a root (no root, no namespaces, no
# overlays).

set -eu

SKIPPED=77
build=${1:?usage: test_deb.sh BUILD_DIRECTORY}
build=$(cd "$build" && pwd)

skip() {
  echo "SKIPPED: $*"
  exit "$SKIPPED"
}

# shellcheck source=tests/package/package_common.sh
. "$(dirname "$0")/package_common.sh"

if [ "${KELTRA_PACKAGE_ROOT:-}" = "" ]; then
  [ "$(id -u)" -eq 0 ] || skip "making a throwaway root needs root"
  for tool in dpkg dpkg-deb cpack man unshare mount; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not on this machine"
  done
  unshare --mount --propagation private true 2>/dev/null ||
    skip "cannot make a mount namespace here"
  # What the live system holds before, to tell afterwards that the test left nothing there.
  before=""
  for program in /usr/bin/keltra /usr/bin/RP.COM; do
    [ -e "$program" ] && before="$before $program"
  done
  root=$(mktemp -d /tmp/keltra-package-test.XXXXXX)
  status=0
  KELTRA_PACKAGE_ROOT=$root unshare --mount --propagation private /bin/sh "$0" "$build" ||
    status=$?
  rm -rf "$root"
  for program in /usr/bin/keltra /usr/bin/RP.COM; do
    case " $before " in
      *" $program "*) ;;
      *) [ ! -e "$program" ] || fail "the test left $program on the live system" ;;
    esac
  done
  exit "$status"
fi

# From here on in the mount namespace of the test's own: nothing mounted here is seen
# outside it, and all of it goes when the test ends.
scratch=$KELTRA_PACKAGE_ROOT
mount -t tmpfs -o mode=0700 keltra-package-test "$scratch" || skip "cannot mount a tmpfs"
for tree in usr var etc; do
  mkdir -p "$scratch/layers/$tree/changes" "$scratch/layers/$tree/work"
  mount -t overlay overlay \
    -o "lowerdir=/$tree,upperdir=$scratch/layers/$tree/changes,workdir=$scratch/layers/$tree/work" \
    "/$tree" 2>"$scratch/mount.log" ||
    skip "cannot lay an overlay over /$tree: $(cat "$scratch/mount.log")"
done
trap 'exit 1' HUP INT TERM

make_deb "$scratch"

case $(dpkg-deb -f "$deb" Maintainer) in
  "keltra developers <"*@*">") ;;
  *) fail "the maintainer is not keltra developers <address>: $(dpkg-deb -f "$deb" Maintainer)" ;;
esac
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/keltra ./usr/bin/RP.COM ./usr/share/man/man1/keltra.1.gz \
  ./usr/share/man/man1/RP.COM.1.gz ./usr/share/doc/keltra/copyright \
  ./usr/share/doc/keltra/changelog.gz; do
  echo "$contents" | grep -q " $file\$" || fail "the package lacks $file"
done

dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }

# The installed keltra, found on PATH, run where nothing else is.
search_path=/usr/bin:/bin
[ "$(PATH=$search_path command -v keltra)" = /usr/bin/keltra ] || fail "keltra is not on PATH"
work="$scratch/work"
mkdir "$work"
status=0
(cd "$work" && printf '3\r\n' | env -u COMSPEC PATH="$search_path" keltra >"$scratch/screen" \
  2>"$scratch/errors") || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/errors" >&2; fail "keltra ended with status $status"; }
grep -q 'PWord.dbf Created.' "$scratch/screen" || fail "keltra did not say the list is complete"

list="$work/PWord.dbf"
[ "$(wc -c <"$list")" -eq 54 ] || fail "PWord.dbf is not 3 records of 18 bytes: $(od -c "$list")"
cr=$(printf '\r')
for number in 1 2 3; do
  record=$(dd if="$list" bs=18 skip=$((number - 1)) count=1 2>/dev/null)
  case $record in
    "\" $number \",\""????????"\"$cr") ;;
    *) fail "record $number is not numbered $number or not quoted: $record" ;;
  esac
  [ "$(printf '%s' "$record" | tr -cd '"' | wc -c)" -eq 4 ] ||
    fail "record $number has a quote inside its password: $record"
done

[ "$(PATH=$search_path keltra --version | head -n 1)" = "keltra $(dpkg-deb -f "$deb" Version)" ] ||
  fail "keltra --version: $(PATH=$search_path keltra --version 2>&1)"

# man finds the package's pages among all it knows (one installed from the source under
# /usr/local may come first), and reads them without a warning.
for page in keltra RP.COM; do
  man -aw "$page" 2>/dev/null | grep -qx "/usr/share/man/man1/$page.1.gz" ||
    fail "man -aw $page: $(man -aw "$page" 2>&1)"
  warnings=$(MANWIDTH=80 man -M /usr/share/man --warnings "$page" 2>&1 >/dev/null) ||
    fail "man $page failed"
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

dpkg --purge keltra >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg --purge failed"; }
if [ -e /usr/bin/keltra ] || [ -e /usr/share/man/man1/keltra.1.gz ] ||
  [ -e /usr/share/doc/keltra ]; then
  fail "files left behind"
fi
echo "package test passed: $(basename "$deb")"
