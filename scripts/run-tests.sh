#!/usr/bin/env bash
# Builds RIZE with its tests and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Debian package's test, the program
# under valgrind and the fuzzers.
set -euo pipefail
RIZE_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
source "$RIZE_SOURCE_DIR/scripts/dependencies.sh"

install_missing_packages $RIZE_BUILD_PACKAGES $RIZE_TEST_PACKAGES

# Every build here treats warnings as errors. The normal build also makes the benchmarks, which are
# run by hand from build/bench/.
configure_and_build "$RIZE_SOURCE_DIR/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIZE_TESTS=ON -DRIZE_WERROR=ON \
  -DRIZE_BENCHMARKS=ON
ctest --test-dir "$RIZE_SOURCE_DIR/build" --output-on-failure -j"$(nproc)"

configure_and_build "$RIZE_SOURCE_DIR/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DRIZE_SANITIZE=ON -DRIZE_TESTS=ON \
  -DRIZE_WERROR=ON
# The suppressions name leaks of the system's libraries behind the desktop window, not RIZE's.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$RIZE_SOURCE_DIR/tests/sanitizer/leaks.supp" \
  ctest --test-dir "$RIZE_SOURCE_DIR/build-sanitize" --output-on-failure -j"$(nproc)"

# The Debian package, built with dpkg-buildpackage from a clean clone of the committed tree and
# checked (lintian, hardening, copyright, desktop entry, file type); bounded to 5 minutes.
timeout 300 "$RIZE_SOURCE_DIR/tests/debian/package-test.sh"

# The program end to end under valgrind's memcheck, in the normal build.
"$RIZE_SOURCE_DIR/scripts/valgrind-runs.sh" "$RIZE_SOURCE_DIR/build"

# --- Fuzzing ---
# The test-results reader, the line editor, the printer driver-file reader and the key decoder
# under libFuzzer, which needs clang: built in their own folder, each run once over every input
# kept in tests/fuzz/regressions/NAME/, then for a bounded time from its seed files. Crashes,
# time-outs and sanitizer reports fail the run; the failing input is written to
# build-fuzz/artifacts/ (keep it in the regressions folder). Then whole runs of the sanitizer
# build's program with random key streams (tests/fuzz/scripted_run_fuzzer.py).
install_missing_packages $RIZE_FUZZ_PACKAGES
fuzz_build="$RIZE_SOURCE_DIR/build-fuzz"
CC=clang CXX=clang++ cmake -S "$RIZE_SOURCE_DIR" -B "$fuzz_build" -DRIZE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRIZE_WERROR=ON
cmake --build "$fuzz_build" --target results_fuzzer field_fuzzer driver_file_fuzzer key_decoder_fuzzer data_line_fuzzer \
  -j"$(nproc)"
# The same clang build makes the whole tree, the program and every test, so that the code keeps
# building with clang as well as with GCC.
cmake --build "$fuzz_build" -j"$(nproc)"
rm -rf "$fuzz_build/artifacts"
mkdir -p "$fuzz_build/artifacts"

# Runs fuzzer $1 over its kept inputs, then for $2 seconds from a copy of the seed files that
# follow (folders among them are left out; the fuzzer adds to its corpus folder). Its progress
# goes to a log, whose end (with any report) is shown when it fails.
run_fuzzer() {
  local name=$1 seconds=$2
  shift 2
  local fuzzer="$fuzz_build/tests/fuzz/$name" corpus="$fuzz_build/corpus-$name" log="$fuzz_build/$name.log"
  local limits=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$fuzz_build/artifacts/$name-")
  local kept=() input
  for input in "$RIZE_SOURCE_DIR/tests/fuzz/regressions/$name"/*; do
    if [ -f "$input" ]; then kept+=("$input"); fi
  done
  if [ ${#kept[@]} -gt 0 ]; then "$fuzzer" "${limits[@]}" "${kept[@]}"; fi
  rm -rf "$corpus"
  mkdir -p "$corpus"
  local seed
  for seed in "$@"; do
    if [ -f "$seed" ]; then cp "$seed" "$corpus/"; fi
  done
  echo "Fuzzing with $name for $seconds s (log: $log)"
  if ! "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -seed=1 "$corpus" >"$log" 2>&1; then
    tail -n 100 "$log"
    echo "$name failed; the input is in $fuzz_build/artifacts/" >&2
    exit 1
  fi
  grep '^Done ' "$log" || true
}

run_fuzzer results_fuzzer 60 "$RIZE_SOURCE_DIR"/tests/results/fixtures/* "$RIZE_SOURCE_DIR/samples/cells.vts"
run_fuzzer field_fuzzer 30 "$RIZE_SOURCE_DIR"/tests/fuzz/field_seeds/*
run_fuzzer driver_file_fuzzer 30 "$RIZE_SOURCE_DIR"/tests/fuzz/driver_file_seeds/*
run_fuzzer key_decoder_fuzzer 30 "$RIZE_SOURCE_DIR"/tests/fuzz/key_decoder_seeds/*
run_fuzzer data_line_fuzzer 30 "$RIZE_SOURCE_DIR"/tests/fuzz/data_line_seeds/*

# The whole program, from the sanitizer build, typed at by random key streams for a bounded time
# after the streams kept in tests/fuzz/regressions/scripted_run/, some runs with the ports set to
# the results file, FIFOs and devices (and queues of no scheduler); a failing stream is written to
# build-fuzz/artifacts/, with its ports beside it.
scripted_run_log="$fuzz_build/scripted_run_fuzzer.log"
echo "Fuzzing with scripted_run_fuzzer for 60 s (log: $scripted_run_log)"
if ! python3 "$RIZE_SOURCE_DIR/tests/fuzz/scripted_run_fuzzer.py" --program "$RIZE_SOURCE_DIR/build-sanitize/bin/rize" \
  --sample "$RIZE_SOURCE_DIR/samples/cells.vts" --regressions "$RIZE_SOURCE_DIR/tests/fuzz/regressions/scripted_run" \
  --artifacts "$fuzz_build/artifacts" --leak-suppressions "$RIZE_SOURCE_DIR/tests/sanitizer/leaks.supp" \
  --seconds 60 --seed 1 >"$scripted_run_log" 2>&1; then
  tail -n 100 "$scripted_run_log"
  echo "scripted_run_fuzzer failed; the key streams are in $fuzz_build/artifacts/" >&2
  exit 1
fi
tail -n 1 "$scripted_run_log"
