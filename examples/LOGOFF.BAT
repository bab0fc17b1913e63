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
rem is optional. The boards: cc (LASTCALL.DAT), ra (RemoteAccess and EleBBS,
rem LASTCALL.BBS), proboard (BINLOG.PB), maximus (CALLERS.BBS) and telegard
rem (LASTON.DAT).
rem
rem Now and then, not here: velor.exe --check --board %BOARD% %LASTCALL%
rem %HISTORY% ends with 5 when the history holds records the mailer cannot
rem show right (velor.exe --mend makes a copy without them), with 6 when it
rem holds none but a catch-up is still to run, and with 0 when neither.
set BOARD=cc
set LASTCALL=C:\CBBS\LASTCALL.DAT
set HISTORY=C:\BTXE\TASK\CALLHIST.ALL
set VELORLOG=C:\BTXE\VELOR.LOG

velor.exe --catch-up --board %BOARD% %LASTCALL% %HISTORY% %VELORLOG% 3
rem Highest code first: "if errorlevel N" holds for N and every code above it.
if errorlevel 5 goto wrong
if errorlevel 4 goto known
if errorlevel 3 goto unwritten
if errorlevel 2 goto nocaller
if errorlevel 1 goto wrong
echo Callers added to the call history.
goto end
:known
echo No caller was missing from the call history.
goto end
:unwritten
echo Call history not written: check disk space and rights of %HISTORY%.
exit /b 1
:nocaller
echo No last caller to add: check %LASTCALL%.
goto end
:wrong
echo VELOR was called wrongly.
exit /b 1
:end
