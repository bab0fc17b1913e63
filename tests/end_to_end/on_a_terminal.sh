#!/bin/sh
# Runs a command on a pseudo-terminal, and shows what it printed once it is done: under Wine a
# Windows console exists only on a terminal.
log=$(mktemp)
script -qec "$* >'$log' 2>&1" /dev/null >/dev/null
status=$?
cat "$log"
rm -f "$log"
exit $status
