#!/bin/sh
# A board's logoff script for velor: run it after every call, on every node.
#
# --catch-up adds every caller of the last-caller file that the history lacks,
# so it is right for a board of one node and the only right form for a board of
# several: when two nodes' callers log off at once, both scripts read the same
# newest record, and a plain run would add only that one caller. Make the very
# first run on a board a catch-up too.
#
# Set the board and the three paths to the board's and the mailer's files; the
# log is optional. The boards: cc (LASTCALL.DAT), ra (RemoteAccess and EleBBS,
# LASTCALL.BBS), proboard (BINLOG.PB), maximus (CALLERS.BBS) and telegard
# (LASTON.DAT).
#
# Now and then, not here: velor --check --board "$BOARD" "$LASTCALL" "$HISTORY"
# ends with 5
# when the history holds records the mailer cannot show right (velor --mend
# makes a copy without them), with 6 when it holds none but a catch-up is
# still to run, and with 0 when neither.
BOARD=cc
LASTCALL=/bbs/LASTCALL.DAT
HISTORY=/binkley/task/CALLHIST.ALL
LOG=/var/log/velor.log

velor --catch-up --board "$BOARD" "$LASTCALL" "$HISTORY" "$LOG" 3
case $? in
    0) echo "callers added to the call history" ;;
    4) echo "no caller was missing from the call history" ;;
    2) echo "no last caller to add from $LASTCALL: velor said why above" >&2 ;;
    3) echo "call history $HISTORY not written: velor said why above" >&2; exit 1 ;;
    127) echo "velor was not found: put it on the PATH" >&2; exit 1 ;;
    *) echo "velor was called wrongly: velor said why above" >&2; exit 1 ;;
esac
