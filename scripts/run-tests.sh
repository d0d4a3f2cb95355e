#!/usr/bin/env bash
# Builds RIZE with its tests and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
RIZE_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
source "$RIZE_SOURCE_DIR/scripts/dependencies.sh"

install_missing_packages $RIZE_BUILD_PACKAGES $RIZE_TEST_PACKAGES

configure_and_build "$RIZE_SOURCE_DIR/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIZE_TESTS=ON
ctest --test-dir "$RIZE_SOURCE_DIR/build" --output-on-failure -j"$(nproc)"

configure_and_build "$RIZE_SOURCE_DIR/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DRIZE_SANITIZE=ON -DRIZE_TESTS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$RIZE_SOURCE_DIR/build-sanitize" --output-on-failure -j"$(nproc)"

# --- Fuzzing ---
# The test-results reader under libFuzzer, which needs clang: built in its own folder, run once over
# every saved regression input, then for a bounded time from the seed files. Crashes, time-outs and
# sanitizer reports fail the run; the failing input is written to build-fuzz/artifacts/ (keep it in
# tests/fuzz/regressions/).
install_missing_packages $RIZE_FUZZ_PACKAGES
fuzz_build="$RIZE_SOURCE_DIR/build-fuzz"
CC=clang CXX=clang++ cmake -S "$RIZE_SOURCE_DIR" -B "$fuzz_build" -DRIZE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$fuzz_build" --target results_fuzzer -j"$(nproc)"
fuzzer="$fuzz_build/tests/fuzz/results_fuzzer"
fuzz_limits=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$fuzz_build/artifacts/")
rm -rf "$fuzz_build/artifacts" "$fuzz_build/corpus"
mkdir -p "$fuzz_build/artifacts" "$fuzz_build/corpus"

regression_inputs=()
for input in "$RIZE_SOURCE_DIR"/tests/fuzz/regressions/*; do
  if [ -f "$input" ] && [ "$(basename "$input")" != README ]; then regression_inputs+=("$input"); fi
done
if [ ${#regression_inputs[@]} -gt 0 ]; then
  "$fuzzer" "${fuzz_limits[@]}" "${regression_inputs[@]}"
fi

# The fuzzer adds to its corpus folder, so it works on a copy of the seeds. Its progress goes to a
# log, whose end (with any report) is shown when it fails.
cp "$RIZE_SOURCE_DIR"/tests/results/fixtures/* "$RIZE_SOURCE_DIR/samples/cells.vts" "$fuzz_build/corpus/"
echo "Fuzzing the test-results reader for 60 s (log: $fuzz_build/fuzz.log)"
if ! "$fuzzer" "${fuzz_limits[@]}" -max_total_time=60 -seed=1 "$fuzz_build/corpus" >"$fuzz_build/fuzz.log" 2>&1; then
  tail -n 100 "$fuzz_build/fuzz.log"
  echo "results_fuzzer failed; the input is in $fuzz_build/artifacts/" >&2
  exit 1
fi
grep '^Done ' "$fuzz_build/fuzz.log" || true
