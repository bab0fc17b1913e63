@echo off
rem A board's logoff batch file for velor: run it after every call, on every
rem node.
rem
rem --catch-up adds every caller of the last-caller file that the history
rem lacks, so it is right for a board of one node and the only right form for
rem a board of several: when two nodes' callers log off at once, both read the
rem same newest record, and a plain run would add only that one caller.
rem
rem Set the board and the paths to the board's and the mailer's files; the log
rem is optional. A path may hold blanks: the set lines take it as it stands,
rem and velor.exe gets each path in quotes. The boards: cc (LASTCALL.DAT), ra
rem (RemoteAccess and EleBBS, LASTCALL.BBS), proboard (BINLOG.PB), maximus
rem (CALLERS.BBS) and telegard (LASTON.DAT).
rem
rem It ends with exit code 0 when velor added callers, found none missing or
rem found no caller to add, and with 1 when the history was not written or
rem velor could not run: a board that watches it sees a failure only then.
rem
rem Now and then, not here: velor.exe --check --board %BOARD% "%LASTCALL%"
rem "%HISTORY%" ends with 5 when the history holds records the mailer cannot
rem show right (velor.exe --mend makes a copy without them), with 6 when it
rem holds none but a catch-up is still to run, and with 0 when neither.
set BOARD=cc
set LASTCALL=C:\CBBS\LASTCALL.DAT
set HISTORY=C:\BINK XE\TASK\CALLHIST.ALL
set VELORLOG=C:\BINK XE\VELOR.LOG

velor.exe --catch-up --board %BOARD% "%LASTCALL%" "%HISTORY%" "%VELORLOG%" 3
rem Highest code first: "if errorlevel N" holds for N and every code above it.
rem 9009 is cmd's own: no velor.exe beside this file or on the PATH.
if errorlevel 9009 goto missing
if errorlevel 5 goto wrong
if errorlevel 4 goto known
if errorlevel 3 goto unwritten
if errorlevel 2 goto nocaller
if errorlevel 1 goto wrong
echo Callers added to the call history "%HISTORY%".
exit /b 0
:known
echo No caller was missing from the call history "%HISTORY%".
exit /b 0
:nocaller
echo No last caller to add from "%LASTCALL%": velor said why above.
exit /b 0
:unwritten
echo The call history "%HISTORY%" was not written: velor said why above.
exit /b 1
:missing
echo velor.exe was not found: put it beside LOGOFF.BAT or on the PATH
exit /b 1
:wrong
echo velor.exe was called wrongly: velor said why above.
exit /b 1
