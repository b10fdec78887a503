# cmake -DBUILD=DIR -DSCRATCH=DIR -DEXPECTED=FILES -P install_layout.cmake
# Installs every component of the build into SCRATCH/prefix and checks that each expected file
# (relative to the prefix) is there. Folders configured as absolute paths are staged under
# SCRATCH/stage with DESTDIR, so the test never writes outside its scratch folder.
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/stage/prefix)
set(ENV{DESTDIR} ${SCRATCH}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /prefix
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${errors}")
endif()

set(missing "")
foreach(file ${EXPECTED})
    if(IS_ABSOLUTE ${file})
        set(path ${SCRATCH}/stage${file})
    else()
        set(path ${prefix}/${file})
    endif()
    if(NOT EXISTS ${path})
        list(APPEND missing ${file})
    endif()
endforeach()

file(GLOB_RECURSE installed RELATIVE ${SCRATCH}/stage ${SCRATCH}/stage/*)
list(SORT installed)
string(REPLACE ";" "\n  " listing "${installed}")
message("installed:\n  ${listing}")
if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "not installed:\n  ${missing}")
endif()
