#!/usr/bin/env bash
# vestrel -i with our boot image as BIOS.BIN, in a window for a few seconds: on a virtual X
# display when xvfb-run is there, else on SDL's dummy video driver. The window closes when
# the run's time is up (the terminate signal closes it as the window's close would); the
# emulator must then end normally.
set -euo pipefail
vestrel=$1 boot=$2 work=$3
rm -rf "$work"
mkdir -p "$work/windows" "$work/current"
printf '[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\n' > "$work/current/BASE.INI"
cp "$boot" "$work/current/BIOS.BIN"
: > "$work/current/NODISC.BIN"
printf 'DISK1IMG=NODISC.BIN\r\n' >> "$work/current/BASE.INI"
cd "$work/current"
run=(timeout --preserve-status -s TERM 3 "$vestrel" -i)
if command -v xvfb-run > /dev/null; then
  run=(xvfb-run -a "${run[@]}")
else
  export SDL_VIDEODRIVER=dummy
fi
start=$SECONDS
status=0
VESTREL_WINDIR="$work/windows" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy "${run[@]}" || status=$?
echo "vestrel -i ended with status $status after $((SECONDS - start)) s"
test "$status" -eq 0
# It ran until closed, and the user folder holds what the machine keeps.
test $((SECONDS - start)) -ge 2
test -f "$work/windows/profiles/saturn/SMEM.BIN"
