#!/usr/bin/env bash
# Speed and memory of the duplicate search on a large history.
#
# Makes two histories of whole entries (1 GiB each unless a size in MiB is given), none equal
# to the sample caller:
#   calls:      entries of different calls, a minute apart, as a real history holds (each
#               differs from all others in its start time);
#   worst case: every entry differs from the sample's only in its last byte, so each one
#               has to be compared to the end.
# For each, runs velor without a log and `cat FILE > /dev/null` in turn, after a warm-up,
# and prints the median of velor's time over cat's; then velor's peak resident memory on a
# 1 MiB and on the large history. Each velor run searches every entry and appends; the file
# is cut back to its size after each run, so every run does the same work.
#
# Then the catch-up: a last-caller file of 10,000 callers (and ones of 100,000 and of a million,
# the board of ten busy years), the history of calls followed by the entries of all of them but
# the newest, which the catch-up adds; and the modes that look at the history of calls,
# --check and --list, with their output on /dev/null, and --check's peak memory; and --mend
# against cp.
# It needs python3 to write the history of calls and the last-caller files.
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
        # A catch-up reads the last-caller file too.
        if (( ${#catch_up[@]} > 0 )); then
            seconds cat "$file" "$last_callers" >>"$work/cat.times"
        else
            seconds cat "$file" >>"$work/cat.times"
        fi
    done
    velor_ns=$(median <"$work/velor.times")
    cat_ns=$(median <"$work/cat.times")
    awk -v name="$1" -v v="$velor_ns" -v c="$cat_ns" -v n=$(( bytes / 313 )) 'BEGIN {
        printf "%-10s %d entries: velor %.0f ms, cat %.0f ms, velor / cat %.3f\n", name, n, v / 1e6, c / 1e6, v / c }'
}

# Calls a minute apart from 1980 on: the sample caller's entry with other start times.
make_calls() {   # make_calls FILE MIB
    python3 - "$work/entry" "$1" "$2" <<'PYTHON'
import struct, sys
entry, path, mib = open(sys.argv[1], "rb").read(), sys.argv[2], int(sys.argv[3])
with open(path, "wb") as out:
    for first in range(0, mib * 1048576 // 313, 4096):
        block = bytearray()
        for k in range(first, min(first + 4096, mib * 1048576 // 313)):
            block += entry[:5] + struct.pack("<I", 315532800 + 60 * k) + entry[9:]
        out.write(block)
PYTHON
}

make_history "$work/worst.unit" "$work/small" 1
make_calls "$work/calls" "$size_mib"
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
# The modes that only read: the same pass over the history of calls.
mode_ratio() {   # mode_ratio MODE: the median of velor MODE over cat
    local velor_ns cat_ns
    : >"$work/velor.times"; : >"$work/cat.times"
    "$velor" "$1" "$work/calls" >/dev/null || true
    for (( i = 0; i < runs; i++ )); do
        seconds "$velor" "$1" "$work/calls" >>"$work/velor.times" || true
        seconds cat "$work/calls" >>"$work/cat.times"
    done
    velor_ns=$(median <"$work/velor.times")
    cat_ns=$(median <"$work/cat.times")
    awk -v mode="$1" -v v="$velor_ns" -v c="$cat_ns" 'BEGIN {
        printf "%-10s velor %.0f ms, cat %.0f ms, velor / cat %.3f\n", mode, v / 1e6, c / 1e6, v / c }'
}
calls_entries=$(( $(stat -c %s "$work/calls") / 313 ))
echo "velor --check and --list on the history of calls, $calls_entries entries (targets: velor / cat at most 1.3 and 4)"
mode_ratio --check
mode_ratio --list
check_kib=$(/usr/bin/time -f %M "$velor" --check "$work/calls" 2>&1 >/dev/null | tail -1)
awk -v k="$check_kib" -v n="$calls_entries" 'BEGIN {
    printf "--check peak resident memory: %d KiB, %.1f bytes a BBS entry over 4 MiB (target: at most 24)\n", k, (k - 4096) * 1024 / n }'

# --mend of the history of calls with a record of zeros behind it, which it leaves out of the
# copy it writes of all the rest, against cp of the same file; the copy is removed after each run.
cat "$work/calls" >"$work/to-mend"
head -c 313 /dev/zero >>"$work/to-mend"
mend_once() { "$velor" --mend "$work/to-mend" "$work/mended"; rm -f "$work/mended"; }
copy_once() { cp "$work/to-mend" "$work/copied"; rm -f "$work/copied"; }
: >"$work/velor.times"; : >"$work/cp.times"
mend_once >/dev/null
for (( i = 0; i < runs; i++ )); do
    seconds mend_once >>"$work/velor.times"
    seconds copy_once >>"$work/cp.times"
done
awk -v v="$(median <"$work/velor.times")" -v c="$(median <"$work/cp.times")" 'BEGIN {
    printf "--mend     velor %.0f ms, cp %.0f ms, velor / cp %.3f (target: at most 2.5)\n", v / 1e6, c / 1e6, v / c }'
mend_kib=$(/usr/bin/time -f %M "$velor" --mend "$work/to-mend" "$work/mended" 2>&1 >/dev/null | tail -1)
rm -f "$work/mended" "$work/to-mend"
awk -v k="$mend_kib" -v n="$calls_entries" 'BEGIN {
    printf "--mend peak resident memory: %d KiB, %.1f bytes a BBS entry over 4 MiB (target: at most 24)\n", k, (k - 4096) * 1024 / n }'

catch_up=(--catch-up)
for callers in 10000 100000 1000000; do
    last_callers=$work/last$callers
    make_last_callers "$callers" "$last_callers"
    "$velor" --catch-up "$last_callers" "$work/caught" >/dev/null
    cp "$work/calls" "$work/catch-up"
    head -c $(( (callers - 1) * 313 )) "$work/caught" >>"$work/catch-up"
    rm "$work/caught"
    echo "catch-up of a last-caller file of $callers records (targets: velor / cat at most 1.10 for 10000, and 2.5 of both files for a million)"
    measure "catch-up" "$work/catch-up"
    echo "peak resident memory: $(peak_kib "$work/catch-up") KiB"
    rm "$work/catch-up"
done
