#!/bin/sh
# LOGOFF.BAT as a sysop sets it up, with a blank in every path, run by Wine's cmd for each of
# velor's exit codes, for a board of one node and of several: the history, the log, the line
# the batch file says and its own exit code.
#   logoff_bat.sh EMULATOR... -- VELOR_EXE LOGOFF_BAT SAMPLE
set -eu
emulator=""
while [ "$1" != "--" ]; do
    emulator="$emulator $1"
    shift
done
shift
velor=$1 batch=$2 sample=$3
base=$(mktemp -d "${TMPDIR:-/tmp}/velor logoff XXXXXX")
trap 'rm -rf "$base"' EXIT
mkdir "$base/C BBS" "$base/BINK XE" "$base/BINK XE/TASK" "$base/VELOR DIR" "$base/NO VELOR"
cp "$velor" "$base/VELOR DIR/velor.exe"
windows() { printf 'Z:%s' "$1" | tr '/' '\\'; }
last="$base/C BBS/LASTCALL.DAT" history="$base/BINK XE/TASK/CALLHIST.ALL" log="$base/BINK XE/VELOR.LOG"
failures=0
fail() { printf 'logoff_bat: %s: %s\n' "$case" "$*" >&2; failures=$((failures + 1)); }

# The batch file with its set lines as a sysop changes them, and nothing else changed.
set_up() {   # set_up LASTCALL HISTORY
    W_LAST=$(windows "$1") W_HISTORY=$(windows "$2") W_LOG=$(windows "$log") awk '
        /^set LASTCALL=/ { print "set LASTCALL=" ENVIRON["W_LAST"] "\r"; next }
        /^set HISTORY=/ { print "set HISTORY=" ENVIRON["W_HISTORY"] "\r"; next }
        /^set VELORLOG=/ { print "set VELORLOG=" ENVIRON["W_LOG"] "\r"; next }
        { print }' "$batch" >"$base/VELOR DIR/LOGOFF.BAT"
    cp "$base/VELOR DIR/LOGOFF.BAT" "$base/NO VELOR/LOGOFF.BAT"
}

# run_in FOLDER: runs the batch file there, and keeps what it printed and its exit code.
run_in() {
    set +e
    (cd "$base/$1" && TZ=UTC0 $emulator cmd /c LOGOFF.BAT >"$base/printed" 2>&1)
    out_code=$?
    set -e
    out=$(tr -d '\r' <"$base/printed")
}

expect() {   # expect EXIT_CODE LINE
    [ "$out_code" = "$1" ] || fail "LOGOFF.BAT ended with $out_code, not $1"
    printf '%s\n' "$out" | grep -qxF -- "$2" || fail "no line '$2' in: $out"
}

entries() { if [ -f "$history" ]; then echo $(($(wc -c <"$history") / 313)); else echo none; fi; }

case="one node, a new history"
tail -c 140 "$sample" >"$last"
set_up "$last" "$history"
rm -f "$history" "$log"
run_in "VELOR DIR"
[ "$(entries)" = 1 ] || fail "the history holds $(entries) entries, not 1"
grep -qF "Appended 1 caller (313b) to '$(windows "$history")'" "$log" || fail "the log says no caller appended"
expect 0 "Callers added to the call history \"$(windows "$history")\"."

case="one node, the caller known"
run_in "VELOR DIR"
[ "$(entries)" = 1 ] || fail "the history holds $(entries) entries, not 1"
grep -qF "No new caller in '$(windows "$last")', skipping" "$log" || fail "the log says nothing of the known caller"
expect 0 "No caller was missing from the call history \"$(windows "$history")\"."

case="several nodes, a new history"
cp "$sample" "$last"
rm -f "$history"
run_in "VELOR DIR"
[ "$(entries)" = 3 ] || fail "the history holds $(entries) entries, not 3"
grep -qF "Appended 3 callers (939b) to '$(windows "$history")'" "$log" || fail "the log says no callers appended"
expect 0 "Callers added to the call history \"$(windows "$history")\"."

case="no caller"
head -c 280 /dev/zero >"$last"
rm -f "$history"
run_in "VELOR DIR"
[ "$(entries)" = none ] || fail "a history was made"
grep -q "none of its records holds a caller" "$log" || fail "the log says nothing of the records"
expect 0 "No last caller to add from \"$(windows "$last")\": velor said why above."

case="the history not written"
cp "$sample" "$last"
mkdir "$history"
run_in "VELOR DIR"
grep -q "not a regular file\|Is a directory\|Permission denied" "$log" || fail "the log says nothing of the history"
expect 1 "The call history \"$(windows "$history")\" was not written: velor said why above."
rmdir "$history"

case="called wrongly"
set_up "$last" "$last"
run_in "VELOR DIR"
[ "$(entries)" = none ] || fail "a history was made"
expect 1 "velor.exe was called wrongly: velor said why above."
printf '%s\n' "$out" | grep -q "are the same file" || fail "velor's slip is not shown: $out"

case="no velor.exe"
set_up "$last" "$history"
run_in "NO VELOR"
[ "$(entries)" = none ] || fail "a history was made"
expect 1 "velor.exe was not found: put it beside LOGOFF.BAT or on the PATH"

[ "$failures" = 0 ] || { cat "$log" >&2; exit 1; }
echo "logoff_bat: LOGOFF.BAT handled each of velor's exit codes, with a blank in every path"
