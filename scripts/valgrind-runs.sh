#!/usr/bin/env bash
# Runs the built program end to end under valgrind's memcheck: the sample file printed in each
# printer language, the graph shown in symbols on a pseudo-terminal, and refused files. Any
# memory error, or memory lost for good, fails the run.
# Usage: scripts/valgrind-runs.sh BUILD_DIR
set -euo pipefail
RIZE_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
program="$(cd "$1" && pwd)/bin/rize"
sample="$RIZE_SOURCE_DIR/samples/cells.vts"
work=$(mktemp -d)
xvfb=
# However the script ends, it leaves no X server and no files behind.
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
memcheck=(valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite
          --show-leak-kinds=definite --track-fds=no
          --suppressions="$RIZE_SOURCE_DIR/tests/sanitizer/valgrind.supp")

failed=0
# Judges case $1 from valgrind's log and the program's output, which must hold $2 (the run got to
# its end). The program's own exit status does not matter here.
judge() {
  local name=$1 expected=$2
  if [ -s "$work/$name.log" ]; then
    echo "valgrind: $name: memory errors"
    cat "$work/$name.log"
    failed=1
  elif ! grep -qF -- "$expected" "$work/$name.out"; then
    echo "valgrind: $name: the run did not end with \"$expected\""
    tail -c 600 "$work/$name.out"
    failed=1
  else
    echo "valgrind: $name: clean"
  fi
}

# Runs one case: $1 its name, $2 the keys, $3 the text its output must hold, then the program's
# arguments.
run_case() {
  local name=$1 keys=$2 expected=$3
  shift 3
  printf '%b' "$keys" | (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout --foreground 300 "${memcheck[@]}" \
    --log-file="$work/$name.log" "$program" "$@" >"$work/$name.out" 2>&1) || true
  judge "$name" "$expected"
}

# The keys that choose driver $1's mode $2 in the printer dialogue, from the printers table.
keys_of() {
  awk -v driver="$1" -v mode="$2" '$1 == driver && $2 == mode { print $11 }' "$RIZE_SOURCE_DIR/drivers/printers.table"
}

run_case no-printer ' n\r0  ' "Press any key continue:" "$sample"
run_case postscript " n\r$(keys_of PSBGI 16)5out.ps\n p" "Output written to out.ps" "$sample"
run_case pcx " n\r$(keys_of BITMAP 0)640\r480\r16\rout.pcx\ny p" "raster pass(es)" "$sample"
run_case epson " n\r$(keys_of EP9PIN 18)5out.prn\n p" "Output written to out.prn" "$sample"
run_case laserjet " n\r$(keys_of DJ500C 18)5out.lj\n p" "Output written to out.lj" "$sample"
run_case hpgl " n\r$(keys_of HP7475 16)5out.plt\n p" "Output written to out.plt" "$sample"
run_case missing-file ' ' "none.vts" "$work/none.vts"
printf 'garbage\0\1\2\n*battery_test 1\n' >"$work/bad.vts"
run_case refused-file ' ' "Corrupted test results file." "$work/bad.vts"

# The symbols graph on a pseudo-terminal made by script(1). The dialogue's keys come slowly enough
# for each prompt; the key that ends the run is typed again every second until the program, which
# drops keys typed ahead of the graph, takes it.
(sleep 2; printf ' '; sleep 1; printf 'n'; sleep 1; printf 'Cells\r'; sleep 1; printf '0'
 for _ in $(seq 120); do sleep 1; printf 'q'; done) 2>/dev/null |
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color timeout --foreground 300 script -qefc \
    "$(printf '%q ' "${memcheck[@]}" --log-file="$work/terminal.log" "$program" "$sample")" /dev/null \
    >"$work/terminal.out" 2>&1) || true
judge terminal $'\e[?1049l'

# The graph in a desktop window on a virtual X server that, like a desktop's, goes on when its last
# client leaves; the key that ends the run is typed into the window until the program, slow under
# valgrind, takes it.
exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 -u "$ready" display_number
printf ' n\rCells\r0' | (cd "$work" && DISPLAY=":$display_number" timeout --foreground 300 "${memcheck[@]}" --log-file="$work/window.log" \
  "$program" "$sample" >"$work/window.out" 2>&1) &
run=$!
window_seen=no
for _ in $(seq 120); do
  kill -0 "$run" 2>/dev/null || break
  if [ -n "$(DISPLAY=":$display_number" xdotool search --name '^RIZE$' 2>/dev/null)" ]; then
    window_seen=yes
    DISPLAY=":$display_number" xdotool key x 2>/dev/null || true
  fi
  sleep 1
done
wait "$run" || true
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=
if [ "$window_seen" = yes ]; then
  judge window "Select (0-9) >> "
else
  echo "valgrind: window: no window came"
  failed=1
fi
exit "$failed"
