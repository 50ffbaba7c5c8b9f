#!/usr/bin/env bash
# Builds the CD-audio test disc: make_tone_disc.sh OUT_DIR MKRAWDISC GENISOIMAGE
#
# Track 1 is a small ISO 9660 volume; track 2 is five seconds of a 440 Hz sine in both
# channels, 16-bit stereo at 44,100 Hz, from a WAVE file.
set -euo pipefail
out=$1 mkrawdisc=$2 genisoimage=$3
rm -rf "$out"
mkdir -p "$out/root"
cd "$out"
echo "a disc with a tone on track 2" > root/README.TXT
"$genisoimage" -quiet -iso-level 1 -V TONEDISC -o tone.iso root
perl -e 'use Math::Trig; my $d = "";
         for my $n (0 .. 5 * 44100 - 1) { my $v = int(12000 * sin(2 * pi * 440 * $n / 44100)); $d .= pack("s<s<", $v, $v) }
         print "RIFF", pack("V", 36 + length $d), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 44100, 176400, 4, 16),
               "data", pack("V", length $d), $d' > tone.wav
"$mkrawdisc" --iso tone.iso --audio tone.wav --image tone.bin --toc tone.toc > tracks.txt
