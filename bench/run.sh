#!/usr/bin/env bash
# Speed and memory of the duplicate search on a large history.
#
# Makes two histories of whole entries (1 GiB each unless a size in MiB is given), none equal
# to the sample caller:
#   calls:      entries of 255 different calls, as a real history holds (they differ in
#               their start times);
#   worst case: every entry differs from the sample's only in its last byte, so each one
#               has to be compared to the end.
# For each, runs velor without a log and `cat FILE > /dev/null` in turn, after a warm-up,
# and prints the median of velor's time over cat's; then velor's peak resident memory on a
# 1 MiB and on the large history. Each velor run searches every entry and appends; the file
# is cut back to its size after each run, so every run does the same work.
#
# Then the catch-up: a last-caller file of 10,000 callers (and one of 100,000), the history
# of calls followed by the entries of all of them but the newest, which the catch-up adds.
# It needs python3 to write the last-caller files.
#
#   bench/run.sh [MiB] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
runs=${2:-7}

cmake --preset release >/dev/null
cmake --build build/release --target velor >/dev/null
velor=$PWD/build/release/src/driver/velor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$velor" examples/LASTCALL.DAT "$work/entry" >/dev/null
# Other calls: the sample's entry with the high byte of its start time changed.
sample_high=$(od -An -tu1 -j8 -N1 "$work/entry" | tr -d ' ')
: >"$work/calls.unit"
for (( k = 0; k < 256; k++ )); do
    (( k == sample_high )) && continue
    { head -c 8 "$work/entry"; printf "\\$(printf %03o "$k")"; tail -c +10 "$work/entry"; } >>"$work/calls.unit"
done
# The sample's entry with its last byte (always zero when the program writes it) set to 1.
{ head -c 312 "$work/entry"; printf '\001'; } >"$work/worst.unit"

make_history() {   # make_history UNIT FILE MIB: copies of UNIT, whole entries, about MIB mebibytes
    local file=$2 entries=$(( $3 * 1048576 / 313 ))
    cp "$1" "$file"
    while (( $(stat -c %s "$file") < entries * 313 )); do
        cat "$file" "$file" >"$file.next" && mv "$file.next" "$file"
    done
    truncate -s $(( entries * 313 )) "$file"
}

seconds() { local start end; start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo $(( end - start )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
last_callers=examples/LASTCALL.DAT
catch_up=()
run_velor() { "$velor" "${catch_up[@]}" "$last_callers" "$1"; truncate -s "$2" "$1"; }
peak_kib() { local bytes; bytes=$(stat -c %s "$1"); /usr/bin/time -f %M "$velor" "${catch_up[@]}" "$last_callers" "$1" 2>&1 >/dev/null | tail -1; truncate -s "$bytes" "$1"; }

measure() {   # measure NAME FILE
    local file=$2 bytes velor_ns cat_ns
    bytes=$(stat -c %s "$file")
    run_velor "$file" "$bytes" >/dev/null; cat "$file" >/dev/null   # warm-up
    : >"$work/velor.times"; : >"$work/cat.times"
    for (( i = 0; i < runs; i++ )); do
        seconds run_velor "$file" "$bytes" >>"$work/velor.times"
        seconds cat "$file" >>"$work/cat.times"
    done
    velor_ns=$(median <"$work/velor.times")
    cat_ns=$(median <"$work/cat.times")
    awk -v name="$1" -v v="$velor_ns" -v c="$cat_ns" -v n=$(( bytes / 313 )) 'BEGIN {
        printf "%-10s %d entries: velor %.0f ms, cat %.0f ms, velor / cat %.3f\n", name, n, v / 1e6, c / 1e6, v / c }'
}

make_history "$work/worst.unit" "$work/small" 1
make_history "$work/calls.unit" "$work/calls" "$size_mib"
echo "$size_mib MiB histories, median of $runs runs each after a warm-up (target: velor / cat at most 1.05)"
measure calls "$work/calls"
make_history "$work/worst.unit" "$work/worst" "$size_mib"
measure "worst case" "$work/worst"
echo "peak resident memory: $(peak_kib "$work/small") KiB on 1 MiB, $(peak_kib "$work/worst") KiB on $size_mib MiB"
rm "$work/worst"

# Callers of the sample's newest record with other logon times, none of them in the calls.
make_last_callers() {   # make_last_callers COUNT FILE
    python3 - "$1" "$2" <<'PYTHON'
import sys
count, path = int(sys.argv[1]), sys.argv[2]
newest = bytearray(open("examples/LASTCALL.DAT", "rb").read()[-140:])
with open(path, "wb") as out:
    for k in range(count):
        record = bytearray(newest)
        record[106:109] = bytes([k & 255, k >> 8 & 255, (k >> 16) + 1])   # logon, bytes 0 to 2
        out.write(record)
PYTHON
}
catch_up=(--catch-up)
for callers in 10000 100000; do
    last_callers=$work/last$callers
    make_last_callers "$callers" "$last_callers"
    "$velor" --catch-up "$last_callers" "$work/caught" >/dev/null
    cp "$work/calls" "$work/catch-up"
    head -c $(( (callers - 1) * 313 )) "$work/caught" >>"$work/catch-up"
    rm "$work/caught"
    echo "catch-up of a last-caller file of $callers records (target for 10000: velor / cat at most 1.10)"
    measure "catch-up" "$work/catch-up"
    echo "peak resident memory: $(peak_kib "$work/catch-up") KiB"
    rm "$work/catch-up"
done
