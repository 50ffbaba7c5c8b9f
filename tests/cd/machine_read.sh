#!/usr/bin/env bash
# The whole machine reads a file of the test disc:
#   machine_read.sh HEADLESS BOOT_IMAGE DISC_DIR [PROGRAM]
#
# Runs our CD boot image (cd_read.s) with the disc in the image drive and compares what it
# leaves in the master's registers with the file: R9 0x600D (done), R10 the sum of the file's
# big-endian longs, R11 its size. With PROGRAM, the boot image only powers the machine on and
# PROGRAM (cd_read.s assembled as a loaded program) is started by --load at 0x06004000. The
# machine runs its frames unpaced while the reader thread keeps to the clock, so how many frames
# the read takes depends on the host: the run ends once R9 says the read is done. The frame
# count and the five minutes only turn a hang into a failure.
set -euo pipefail
headless=$1 boot=$2 disc=$3
load=()
if [[ $# -ge 4 ]]; then load=(--load "$4@06004000"); fi
file=$disc/root/RANDOM.BIN
sum=$(perl -e 'local $/; open my $f, "<:raw", $ARGV[0] or die "$ARGV[0]: $!";
               my $d = <$f>; $d .= "\0" x ((4 - length($d) % 4) % 4);
               my $s = 0; $s = ($s + $_) % 4294967296 for unpack("N*", $d);
               printf "%08X", $s' "$file")
size=$(printf "%08X" "$(stat -c %s "$file")")
output=$(timeout 300 "$headless" --bios "$boot" --image "$disc/disc.bin" --toc "$disc/disc.toc" \
         --engine "${ENGINE:-recompiler}" --frames "${FRAMES:-100000000}" --until R9=600D --regs \
         "${load[@]}")
echo "$output"
registers=$(echo "$output" | grep '^master ')
for expected in "R9=0000600D" "R10=$sum" "R11=$size"; do
    if [[ " $registers " != *" $expected "* ]]; then
        echo "machine_read: expected $expected"
        exit 1
    fi
done
echo "machine_read: the file was read whole, sum $sum"
