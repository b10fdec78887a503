# The check on a planted tree must fail, naming each planted fault and none of the includes that
# keep to its table.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${PLANTED} -DTABLE=${PLANTED}/layers.txt
                        -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
message("${out}")
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with planted faults")
endif()
set(expected
    "core/Model.cpp: #include <FL/Fl.H>: core may not use FL"
    "core/Model.cpp: #include \"host/Run.h\": core may not include host/Run.h (host)"
    "engine/Net.cpp: #include \"Run.h\": no such header"
    "host/Run.cpp: #include <FL/Fl.H>: host may not use FL"
    "stray/Loose.h: in no layer"
    "5 fault(s) against the layer table")
foreach(line ${expected})
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check did not report: ${line}")
    endif()
endforeach()
foreach(fine "Model.h\"" "engine/Net.h" "<vector>")
    string(FIND "${out}" "${fine}:" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the check reported an allowed include: ${fine}")
    endif()
endforeach()
