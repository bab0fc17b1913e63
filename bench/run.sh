#!/usr/bin/env bash
# Speed and memory of every mode on large histories and last-caller files.
#
# Makes histories of whole entries (1 GiB each unless a size in MiB is given), none equal to the
# sample caller:
#   calls:      entries of different calls, a minute apart, as a real history holds (each
#               differs from all others in its start time), in rising order;
#   falling:    the same calls stored newest first;
#   far ahead:  the rising calls behind one entry whose start time is 2,147,000,000;
#   worst case: every entry differs from the sample's only in its last byte, so each one
#               has to be compared to the end.
# For each, runs velor without a log and `cat FILE > /dev/null` in turn, after a sync and a
# warm-up, and prints the median of the ratios of velor's time to cat's in the run just after,
# with the ratio of the two medians beside it; then velor's peak resident memory on a 1 MiB and
# on the large history. Each velor run searches every entry and appends; the file is cut back to
# its size after each run, so every run does the same work.
#
# Then the modes that look at the histories of calls, --check and --list, with their output on
# /dev/null, and --check's peak memory; and --mend against cp. Then the catch-up: a last-caller
# file of 10,000 records of one caller, and ones of a million records (the board of ten busy
# years) of one caller, of 5,000 and of a million different callers, each with the history of
# calls followed by the entries of all its records but the newest ten, which the catch-up adds.
# It needs python3 to write the histories and the last-caller files. Runs of the same program
# on a shared machine differ by a third and more, and the machine's speed drifts within
# seconds: each figure is of at least 21 runs and at least 20 seconds unless told, and a ratio
# of two runs side by side leaves out most of the drift that both share.
#
#   bench/run.sh [MiB] [runs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
runs=${2:-21}
least_seconds=${3:-20}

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

# The files this script has just written go to the disk first, so that no timed run shares the
# machine with writing them back.
settle() { sync; }
# The nanoseconds a command takes, told by the shell's own clock: no process but the command's
# own runs between the two readings.
seconds() {
    local start=$EPOCHREALTIME end
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo $(( (10#${end/[.,]/} - 10#${start/[.,]/}) * 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs the two timed steps in turn, each appending its time to its file and doing what it
# needs after its run outside its time, until both have run at least $runs times and at least
# $least_seconds have passed.
in_turn() {   # in_turn VELOR_STEP OTHER_STEP
    local start=${EPOCHREALTIME/[.,]/} i
    : >"$work/velor.times"; : >"$work/other.times"
    for (( i = 0; i < runs || 10#${EPOCHREALTIME/[.,]/} - 10#$start < least_seconds * 1000000; i++ )); do
        "$1" >>"$work/velor.times"
        "$2" >>"$work/other.times"
    done
}
ratio() {   # ratio NAME OTHER: the figures of the last in_turn
    local ratios
    ratios=$(paste "$work/velor.times" "$work/other.times" | awk '{ printf "%.6f\n", $1 / $2 }' | median)
    awk -v name="$1" -v other="$2" -v v="$(median <"$work/velor.times")" -v c="$(median <"$work/other.times")" \
        -v r="$ratios" -v n="$(wc -l <"$work/velor.times")" 'BEGIN {
        printf "%-10s velor %.0f ms, %s %.0f ms, velor / %s %.3f (of the medians %.3f), %d runs\n",
               name, v / 1e6, other, c / 1e6, other, r, v / c, n }'
}
last_callers=examples/LASTCALL.DAT
catch_up=()
velor_on() { "$velor" "${catch_up[@]}" "$last_callers" "$1"; }
run_velor() { velor_on "$1"; truncate -s "$2" "$1"; }
peak_kib() { local bytes; bytes=$(stat -c %s "$1"); /usr/bin/time -f %M "$velor" "${catch_up[@]}" "$last_callers" "$1" 2>&1 >/dev/null | tail -1; truncate -s "$bytes" "$1"; }

measure() {   # measure NAME FILE
    local file=$2 bytes
    bytes=$(stat -c %s "$file")
    settle
    run_velor "$file" "$bytes" >/dev/null; cat "$file" >/dev/null   # warm-up
    # Cut back outside the timed run.
    velor_step() { seconds velor_on "$file"; truncate -s "$bytes" "$file"; }
    # A catch-up reads the last-caller file too.
    cat_step() { if (( ${#catch_up[@]} > 0 )); then seconds cat "$file" "$last_callers"; else seconds cat "$file"; fi; }
    in_turn velor_step cat_step
    ratio "$1" cat
}

# Calls a minute apart from 1980 on: the sample caller's entry with other start times, in
# rising order, newest first, or behind one far ahead.
make_calls() {   # make_calls FILE MIB rising|falling|far-ahead
    python3 - "$work/entry" "$1" "$2" "$3" <<'PYTHON'
import struct, sys
entry, path, mib, order = open(sys.argv[1], "rb").read(), sys.argv[2], int(sys.argv[3]), sys.argv[4]
count = mib * 1048576 // 313
starts = {"rising": range(count), "falling": range(count - 1, -1, -1), "far-ahead": range(-1, count - 1)}[order]
with open(path, "wb") as out:
    block = bytearray()
    for k in starts:
        start = 2147000000 if k < 0 else 315532800 + 60 * k
        block += entry[:5] + struct.pack("<I", start) + entry[9:]
        if len(block) >= 1 << 22:
            out.write(block)
            block = bytearray()
    out.write(block)
PYTHON
}

make_history "$work/worst.unit" "$work/small" 1
make_calls "$work/calls" "$size_mib" rising
make_calls "$work/falling" "$size_mib" falling
make_calls "$work/far-ahead" "$size_mib" far-ahead
echo "$size_mib MiB histories of $(( size_mib * 1048576 / 313 )) entries, each figure of at least $runs runs and $least_seconds s" \
     "after a warm-up (target: velor / cat at most 1.05)"
measure calls "$work/calls"
measure falling "$work/falling"
measure "far ahead" "$work/far-ahead"
make_history "$work/worst.unit" "$work/worst" "$size_mib"
measure "worst case" "$work/worst"
echo "peak resident memory: $(peak_kib "$work/small") KiB on 1 MiB, $(peak_kib "$work/worst") KiB on $size_mib MiB"
rm "$work/worst"

# Records of the sample's newest with other logon times, none of them in the calls, by as many
# different callers (each "Caller K", K counting up to callers and then again from 0).
make_last_callers() {   # make_last_callers COUNT CALLERS FILE
    python3 - "$1" "$2" "$3" <<'PYTHON'
import sys
count, callers, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
newest = bytearray(open("examples/LASTCALL.DAT", "rb").read()[-140:])
with open(path, "wb") as out:
    block = bytearray()
    for k in range(count):
        record = bytearray(newest)
        record[106:109] = bytes([k & 255, k >> 8 & 255, (k >> 16) + 1])   # logon, bytes 0 to 2
        if callers > 1:
            name = b"Caller %d" % (k % callers)
            record[4:40] = bytes([len(name)]) + name + bytes(35 - len(name))
        block += record
        if len(block) >= 1 << 22:
            out.write(block)
            block = bytearray()
    out.write(block)
PYTHON
}
per_entry() {   # per_entry WHAT KIB ENTRIES: memory over 4 MiB for each
    awk -v what="$1" -v k="$2" -v n="$3" 'BEGIN {
        over = k > 4096 ? k - 4096 : 0
        printf "%s peak resident memory: %d KiB, %.1f bytes a %s over 4 MiB\n", what, k, over * 1024 / n, what == "catch-up" ? "record" : "BBS entry" }'
}
# The modes that only read: the same pass over a history.
mode_ratio() {   # mode_ratio MODE FILE: velor MODE against cat
    local mode=$1 file=$2
    settle
    "$velor" "$mode" "$file" >/dev/null || true
    # shellcheck disable=SC2317 # called through in_turn
    velor_step() { seconds "$velor" "$mode" "$file" || true; }
    cat_step() { seconds cat "$file"; }
    in_turn velor_step cat_step
    ratio "$mode" cat
}
# --mend of a history with a record of zeros behind it, which it leaves out of the copy it
# writes of all the rest, against cp of the same file; the copy is removed after each run, out
# of the time.
mend_ratio() {   # mend_ratio FILE
    cat "$1" >"$work/to-mend"
    head -c 313 /dev/zero >>"$work/to-mend"
    settle
    "$velor" --mend "$work/to-mend" "$work/mended" >/dev/null; rm "$work/mended"   # warm-up
    velor_step() { seconds "$velor" --mend "$work/to-mend" "$work/mended"; rm "$work/mended"; }
    cp_step() { seconds cp "$work/to-mend" "$work/copied"; rm "$work/copied"; }
    in_turn velor_step cp_step
    ratio --mend cp
    per_entry --mend "$(/usr/bin/time -f %M "$velor" --mend "$work/to-mend" "$work/mended" 2>&1 >/dev/null | tail -1)" \
        "$calls_entries"
    rm -f "$work/mended" "$work/to-mend"
}

calls_entries=$(( $(stat -c %s "$work/calls") / 313 ))
for history in calls falling far-ahead; do
    echo "velor --check, --list and --mend on the $history history, $calls_entries entries" \
         "(targets: velor / cat at most 1.3, 4 and cp 2.5; at most 24 bytes a BBS entry)"
    mode_ratio --check "$work/$history"
    per_entry --check "$(/usr/bin/time -f %M "$velor" --check "$work/$history" 2>&1 >/dev/null | tail -1)" "$calls_entries"
    mode_ratio --list "$work/$history"
    mend_ratio "$work/$history"
done
rm "$work/falling" "$work/far-ahead"

catch_up=(--catch-up)
for size in "10000 1" "1000000 1" "1000000 5000" "1000000 1000000"; do
    read -r records callers <<<"$size"
    last_callers=$work/last
    make_last_callers "$records" "$callers" "$last_callers"
    "$velor" --catch-up "$last_callers" "$work/caught" >/dev/null
    cp "$work/calls" "$work/catch-up"
    head -c $(( (records - 10) * 313 )) "$work/caught" >>"$work/catch-up"
    rm "$work/caught"
    echo "catch-up of a last-caller file of $records records of $callers callers" \
         "(targets: velor / cat of both files at most 1.10 for 10000 records, 2.5 for a million; at most 200 bytes a record)"
    measure "catch-up" "$work/catch-up"
    per_entry catch-up "$(peak_kib "$work/catch-up")" "$records"
    rm "$work/catch-up"
done
