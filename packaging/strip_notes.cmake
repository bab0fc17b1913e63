# Run by cpack on what it is about to pack: takes out the compiler's notes that stripping
# leaves, as Debian's own packaging does.
find_program(objcopy NAMES objcopy)
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/bin/velor" "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/velor")
foreach(program IN LISTS programs)
    if(objcopy)
        execute_process(COMMAND ${objcopy} --remove-section=.comment --remove-section=.note ${program}
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "objcopy could not take the notes out of ${program}")
        endif()
    endif()
endforeach()
