#!/usr/bin/env bash
# Builds RIZE and runs it on the bundled sample test-results file.
set -euo pipefail
RIZE_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
source "$RIZE_SOURCE_DIR/scripts/dependencies.sh"

install_missing_packages $RIZE_BUILD_PACKAGES
configure_and_build "$RIZE_SOURCE_DIR/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIZE_TESTS=OFF
exec "$RIZE_SOURCE_DIR/build/bin/rize" "$RIZE_SOURCE_DIR/samples/cells.vts"
