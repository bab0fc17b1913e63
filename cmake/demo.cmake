# Runs velor twice on the sample last caller with a fresh history and log:
# the first run appends the caller (exit code 0), the second finds it there (exit code 4).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(history "${WORK_DIR}/CALLHIST.ALL")
set(log "${WORK_DIR}/VELOR.LOG")

foreach(expected 0 4)
    message(STATUS "velor LASTCALL.DAT CALLHIST.ALL VELOR.LOG 4   (expecting exit code ${expected})")
    execute_process(COMMAND "${VELOR}" "${SAMPLE}" "${history}" "${log}" 4
                    RESULT_VARIABLE code)
    message(STATUS "exit code ${code}")
    if(NOT code EQUAL expected)
        message(FATAL_ERROR "velor ended with exit code ${code}, expected ${expected}")
    endif()
endforeach()

file(SIZE "${history}" history_bytes)
message(STATUS "${history}: ${history_bytes} bytes")
message(STATUS "${log} (the board's bytes, code page 437: a UTF-8 terminal shows a letter such as the ö of Sören as �):")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${log}")
