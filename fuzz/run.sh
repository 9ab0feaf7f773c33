#!/usr/bin/env bash
# Builds the fuzz targets of the pure units (count reply, capture reader, key decoder) with
# clang++ and libFuzzer, then runs each one for SECONDS seconds on a copy of its seed corpus.
#
#   fuzz/run.sh [SECONDS]     (default 60 seconds per target)
#
# The binaries go to $FUZZ_BUILD, else build-fuzz/ at the top of the repository; the corpus
# copies, logs and failing inputs go to a temporary folder, never into the repository. The
# folder is removed when every target runs clean and kept (and named) when one fails.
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

# Each target and the one unit source it links.
targets=(count_reply capture_reader key_decoder)
declare -A unit_source=(
  [count_reply]="src/run/count_reply.cc"
  [capture_reader]="src/generator/capture_reader.cc"
  [key_decoder]="src/common/key_decoder.cc"
)

for target in "${targets[@]}"; do
  if ! clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I "$root/src" \
    "$root/fuzz/${target}_fuzzer.cc" "$root/${unit_source[$target]}" \
    -o "$build/${target}_fuzzer"; then
    echo "${target}_fuzzer: build failed" >&2
    exit 1
  fi
done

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
