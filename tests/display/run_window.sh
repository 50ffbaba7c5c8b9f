#!/usr/bin/env bash
# vestrel -i with our boot image as BIOS.BIN, in a window: on a virtual X display when xvfb-run
# is there, else on SDL's dummy video driver. Once it has reported its start-up and its window
# is up, the terminate signal closes the window as its close box would, and the emulator must
# end normally.
set -euo pipefail

# Whether the emulator's window loop runs: its start-up holds the terminate signal blocked
# (bit 15 of SigBlk), the window's handler catches it (SigCgt).
window_is_up() {
  local blocked caught
  blocked=$(awk '/^SigBlk:/ { print $2 }' "/proc/$1/status" 2> /dev/null)
  caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2> /dev/null)
  [[ -n "$blocked" && -n "$caught" ]] && (( (16#$blocked & 0x4000) == 0 && (16#$caught & 0x4000) != 0 ))
}

if [[ "${1:-}" == --inside ]]; then
  # The run itself, on whichever display was chosen: $2 the emulator, $3 its output file.
  "$2" -i > "$3" &
  pid=$!
  # The deadline only turns a hang into a failure.
  deadline=$((SECONDS + 300))
  until grep -q SMEM.BIN "$3" 2> /dev/null && window_is_up "$pid"; do
    kill -0 "$pid" 2> /dev/null || break
    if (( SECONDS > deadline )); then
      echo "vestrel -i hangs in its start-up" >&2
      kill -KILL "$pid"
      break
    fi
    sleep 0.01
  done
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
