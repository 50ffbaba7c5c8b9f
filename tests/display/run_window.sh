#!/usr/bin/env bash
# vestrel -i with our boot image as BIOS.BIN, in a window for two seconds after its start-up
# report: on a virtual X display when xvfb-run is there, else on SDL's dummy video driver.
# Then the terminate signal closes the window as its close box would, and the emulator must
# end normally.
set -euo pipefail
if [[ "${1:-}" == --inside ]]; then
  # The run itself, on whichever display was chosen: $2 the emulator, $3 its output file.
  "$2" -i > "$3" &
  pid=$!
  for _ in $(seq 600); do
    grep -q SMEM.BIN "$3" 2> /dev/null && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  sleep 2
  kill -TERM "$pid" 2> /dev/null || true
  wait "$pid"
  exit
fi
vestrel=$1 boot=$2 work=$3
rm -rf "$work"
mkdir -p "$work/windows" "$work/current"
printf '[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\nDISK1IMG=NODISC.BIN\r\n' > "$work/current/BASE.INI"
cp "$boot" "$work/current/BIOS.BIN"
: > "$work/current/NODISC.BIN"
cd "$work/current"
# In the sanitizer build, leaks inside the desktop libraries are not this program's.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/outside_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
run=(bash "$0" --inside "$vestrel" "$work/out.txt")
if command -v xvfb-run > /dev/null; then
  run=(xvfb-run -a "${run[@]}")
else
  export SDL_VIDEODRIVER=dummy
fi
status=0
VESTREL_WINDIR="$work/windows" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy "${run[@]}" || status=$?
cat "$work/out.txt"
echo "vestrel -i ended with status $status"
test "$status" -eq 0
grep -q "vestrel: powered on for the disc image" "$work/out.txt"
