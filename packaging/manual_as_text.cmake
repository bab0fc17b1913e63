# Renders the manual page as plain text, with no overstrikes or escape sequences, no word
# broken at a line's end, and CR LF line ends, as Notepad and the DOS-family tools of a Windows
# sysop read it.
execute_process(COMMAND ${GROFF} -man -rHY=0 -Tascii -P-c -P-b -P-o -P-u ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
