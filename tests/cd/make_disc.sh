#!/usr/bin/env bash
# Builds the synthetic test disc: make_disc.sh OUT_DIR MKRAWDISC GENISOIMAGE
#
# Track 1 is an ISO 9660 volume with our own boot header in its system area (the
# console's header layout: "SEGA SEGASATURN " at 0, the product number at 0x20, the slave's
# initial stack at 0xEC), a text file, a binary file that ends inside a sector, 80 small
# files (so the root directory takes two sectors) and a subdirectory. Tracks 2 and 3 are
# Mode 2 Form 1 tracks whose sectors carry subheader file numbers 1 and 2; track 4 is audio,
# one second of 16-bit stereo at 44,100 Hz from a WAVE file.
set -euo pipefail
out=$1 mkrawdisc=$2 genisoimage=$3
rm -rf "$out"
mkdir -p "$out/root/SUB"
cd "$out"

perl -e 'my $h = "\0" x 32768;
         substr($h, 0, 16) = "SEGA SEGASATURN ";
         substr($h, 0x20, 10) = "T-99999   ";
         substr($h, 0xEC, 4) = pack("N", 0x06002000);
         print $h' > hdr.bin
seq 1 5000 > root/NUMBERS.TXT
perl -e 'srand(7); print pack("C*", map { int(rand(256)) } 1 .. 70001)' > root/RANDOM.BIN
for n in $(seq -w 0 79); do echo "small file $n" > "root/F$n.TXT"; done
echo "inside the subdirectory" > root/SUB/INNER.TXT
"$genisoimage" -quiet -iso-level 1 -V TESTDISC -G hdr.bin -o disc.iso root

perl -e 'print "A" x 6144' > mode2a.bin
perl -e 'print "B" x 4096' > mode2b.bin
perl -e 'my $d = pack("s<*", map { int(8000 * sin($_ / 10)) } 1 .. 88200);
         print "RIFF", pack("V", 36 + length $d), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 44100, 176400, 4, 16),
               "data", pack("V", length $d), $d' > tone.wav
"$mkrawdisc" --iso disc.iso --mode2 mode2a.bin,1 --mode2 mode2b.bin,2 --audio tone.wav \
    --image disc.bin --toc disc.toc > tracks.txt
