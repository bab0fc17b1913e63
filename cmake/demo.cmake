# Runs velor twice on the sample last-caller file with a fresh history and log: first a
# catch-up, as a board's first run should be, which adds every caller of the file (exit code 0),
# then a plain run, which finds the newest caller there (exit code 4).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(history "${WORK_DIR}/CALLHIST.ALL")
set(log "${WORK_DIR}/VELOR.LOG")

foreach(option --catch-up --)
    if(option STREQUAL "--catch-up")
        set(expected 0)
    else()
        set(expected 4)
    endif()
    message(STATUS "velor ${option} LASTCALL.DAT CALLHIST.ALL VELOR.LOG 4   (expecting exit code ${expected})")
    execute_process(COMMAND "${VELOR}" ${option} "${SAMPLE}" "${history}" "${log}" 4
                    RESULT_VARIABLE code)
    message(STATUS "exit code ${code}")
    if(NOT code EQUAL expected)
        message(FATAL_ERROR "velor ended with exit code ${code}, expected ${expected}")
    endif()
endforeach()

file(SIZE "${history}" history_bytes)
message(STATUS "${history}: ${history_bytes} bytes")
# The log keeps the board's bytes, code page 437; shown here in the terminal's UTF-8 where iconv
# can make it so.
find_program(ICONV iconv)
if(ICONV)
    message(STATUS "${log}, its letters converted from code page 437 for this terminal:")
    execute_process(COMMAND "${ICONV}" -f CP437 -t UTF-8 "${log}")
else()
    message(STATUS "${log} (the board's bytes, code page 437: a UTF-8 terminal shows a letter such as the ö of Sören as �):")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${log}")
endif()
