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
