#!/usr/bin/env bash
# Runs the README's disc examples as printed: readme_disc.sh README BUILD_DIR
#
# Each indented block that follows a line "<!-- readme_disc: run -->" in the README is run
# by bash, in the order they stand, in a folder of its own where build/ names the build
# folder, as a user runs them from the repository's folder. The block that follows
# "<!-- readme_disc: shows -->" is what each vestrel-headless run among them prints on its
# master line: every word of it must be there. Every command must succeed.
set -euo pipefail
readme=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"

# The indented blocks after the marker, with their four blanks taken off.
blocks() {
    awk -v marker="<!-- readme_disc: $1 -->" '
        $0 == marker { inside = 1; started = 0; next }
        inside && /^    / { started = 1; print substr($0, 5); next }
        inside && /^$/ { if (started) print ""; next }
        { inside = 0 }' "$readme"
}
blocks run > "$work/commands.sh"
shows=$(blocks shows)
runs=$(grep -c '^build/bin/vestrel-headless ' "$work/commands.sh" || true)
if [[ $runs -eq 0 || -z $shows ]]; then
    echo "readme_disc: $readme holds no marked disc example"
    exit 1
fi
echo "== the README's commands"
cat "$work/commands.sh"

echo "== their output"
status=0
(cd "$work" && bash -euo pipefail commands.sh) > "$work/output" 2>&1 || status=$?
cat "$work/output"
if [[ $status -ne 0 ]]; then
    echo "readme_disc: the commands ended with status $status"
    exit 1
fi
masters=$(grep '^master ' "$work/output" || true)
if [[ $(grep -c '^master ' <<< "$masters") -ne $runs || -z $masters ]]; then
    echo "readme_disc: expected $runs master register lines"
    exit 1
fi
while read -r line; do
    for word in $shows; do
        if [[ " $line " != *" $word "* ]]; then
            echo "readme_disc: the README says the run shows $word"
            exit 1
        fi
    done
done <<< "$masters"
echo "readme_disc: the README's disc examples run as printed"
