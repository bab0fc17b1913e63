# Renders the manual page for Windows (-rwindows=1 leaves out what holds only on POSIX systems)
# as plain ASCII text within 80 columns, with no overstrikes or escape sequences, no word broken
# at a line's end, and CR LF line ends, as Notepad and the DOS-family tools of a Windows sysop
# read it.
execute_process(COMMAND ${GROFF} -man -rHY=0 -rwindows=1 -Tascii -P-c -P-b -P-o -P-u ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
