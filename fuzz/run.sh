#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets of the pure units through CMake (clang++ with libFuzzer,
# -DKELTRA_FUZZ=ON), then runs each one that CMakeLists.txt lists (it names them in
# fuzzers.txt in the build folder) for SECONDS seconds on a copy of its seed corpus.
#
#   fuzz/run.sh [SECONDS]     (default 60 seconds per target)
#
# The build folder is $FUZZ_BUILD, else build-fuzz/ at the top of the repository; the corpus
# copies, logs and failing inputs go to a temporary folder, never into the repository. The
# folder is removed when every target runs clean and kept (and named) when one fails. The
# build runs FUZZ_JOBS jobs at once (4 unless told).
# Prints one line per target; exits non-zero when any target finds a failing input.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [SECONDS]   (SECONDS: a whole number above 0, default 60)" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: the fuzz targets need clang++ with libFuzzer" >&2
  exit 1
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

build_log="$build/fuzz-build.log"
if ! { cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKELTRA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug -DKELTRA_HARDEN=OFF -DBUILD_TESTING=OFF &&
  cmake --build "$build" -j "${FUZZ_JOBS:-4}" --target fuzzers; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "fuzz targets: build failed" >&2
  exit 1
fi
# The targets CMake builds with KELTRA_FUZZ (fuzz/<target>_fuzzer.cc each), as it lists them.
mapfile -t targets <"$build/fuzzers.txt"
if [[ ${#targets[@]} == 0 ]]; then
  echo "fuzz targets: $build/fuzzers.txt names none" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/keltra-fuzz.XXXXXX")"
keep_work=0
trap '[[ $keep_work == 1 ]] || rm -rf "$work"' EXIT

shopt -s nullglob
failed=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  mkdir -p "$dir/corpus"
  cp -R "$root/fuzz/corpus/$target/." "$dir/corpus/"
  log="$dir/fuzz.log"
  # Undefined behaviour stops the run like a broken check does, so its input is kept too.
  status=0
  (
    cd "$dir"
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$dir/" "$dir/corpus" >"$log" 2>&1
  ) || status=$?

  runs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)"
  inputs=("$dir"/corpus/*)
  found=("$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*)
  if [[ $status == 0 ]]; then
    printf '%-24s clean: %s runs in %s s, corpus of %d inputs\n' \
      "${target}_fuzzer" "${runs:-?}" "$seconds" "${#inputs[@]}"
  else
    failed=1
    keep_work=1
    printf '%-24s FAILED (exit %d): input %s, log %s\n' \
      "${target}_fuzzer" "$status" "${found[0]:-none kept}" "$log"
  fi
done

if [[ $failed != 0 ]]; then
  echo "failing inputs and logs kept in $work" >&2
  exit 1
fi
