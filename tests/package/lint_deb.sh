#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds keltra's .deb with CPack from the build directory given as the only argument and
# checks it as Debian checks its own packages, without installing it: lintian finds no error
# or warning and no hardening tag; hardening-check finds the programs built as PIE, with
# the stack protector, read-only relocations bound at start-up and the checked functions;
# mandoc parses both man pages, compressed in the package, without a warning; and the
# package, keltra --version and the man pages bear the same version. Exits 77 (skipped)
# when a tool is missing.

set -eu

SKIPPED=77
build=${1:?usage: lint_deb.sh BUILD_DIRECTORY}
build=$(cd "$build" && pwd)

# shellcheck source=tests/package/package_common.sh
. "$(dirname "$0")/package_common.sh"

for tool in cpack dpkg-deb lintian hardening-check mandoc; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not on this machine"; exit "$SKIPPED"; }
done

scratch=$(mktemp -d /tmp/keltra-package-lint.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

make_deb "$scratch"

# lintian at its default level, errors and warnings failing; the information tags are shown
# too, so that a hardening tag, which is one of them, is seen.
status=0
# Its own temporary files (mldbm-elf-*, which it leaves behind) go to the scratch folder.
mkdir "$scratch/tmp"
TMPDIR="$scratch/tmp" lintian --display-info --fail-on error,warning "$deb" \
  >"$scratch/lintian.log" 2>&1 || status=$?
tags=$(grep -E '^[EWI]: ' "$scratch/lintian.log" || true)
[ -z "$tags" ] || echo "$tags"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
! echo "$tags" | grep -q ' hardening-' || fail "lintian reports missing hardening"

dpkg-deb -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
# Control-flow protection needs a C library built with it, which Debian's is not yet.
hardening-check --nocfprotection "$bin/keltra" || fail "keltra lacks a hardening feature"
# RP.COM's only call that has a checked form copies into a buffer whose size is not known
# where it is called, so nothing there can be checked; the flags are the same as keltra's.
hardening-check --nocfprotection --nofortify "$bin/RP.COM" || fail "RP.COM lacks a hardening feature"

version=$(dpkg-deb -f "$deb" Version)
[ "$("$bin/keltra" --version | head -n 1)" = "keltra $version" ] ||
  fail "keltra --version says $("$bin/keltra" --version), the package $version"

man="$scratch/root/usr/share/man/man1"
for page in keltra.1 RP.COM.1; do
  [ -f "$man/$page.gz" ] || fail "$page is not in the package compressed"
  gzip -dc "$man/$page.gz" >"$scratch/$page"
  mandoc -T lint -W warning "$scratch/$page" || fail "mandoc warns about $page"
  head -n 1 "$scratch/$page" | grep -q "\"keltra $version\"" ||
    fail "$page does not bear version $version: $(head -n 1 "$scratch/$page")"
done

doc="$scratch/root/usr/share/doc/keltra"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^keltra ($version) " ||
  fail "the changelog's latest entry is not $version"
echo "package lint passed: $(basename "$deb")"
