# cmake -DBUILD=DIR -DSOURCE=DIR -DSCRATCH=DIR -DCOMPONENTS=NAME=FILE,FILE;... [-DLV2_DIR=DIR]
#       -P component_install.cmake
# Installs each component alone into a prefix of its own and checks that it holds exactly the
# files listed (relative to that prefix; a folder configured as an absolute path is staged under
# DESTDIR). With LV2_DIR, lilv must find the installed plugin with its editor's binary. Then a
# component built in part must be refused, naming what is missing.
file(REMOVE_RECURSE ${SCRATCH})

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    set(status "${status}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(entry ${COMPONENTS})
    string(REGEX REPLACE "=.*" "" component "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" expected "${entry}")
    string(REPLACE "," ";" expected "${expected}")
    set(stage ${SCRATCH}/${component})
    set(ENV{DESTDIR} ${stage})
    run(install ${CMAKE_COMMAND} --install ${BUILD} --prefix /prefix --component ${component})
    if(NOT status EQUAL 0)
        string(APPEND failures "\n${component}: cmake --install failed (${status}): ${err}")
        continue()
    endif()
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
    set(wanted "")
    foreach(file ${expected})
        if(IS_ABSOLUTE ${file})
            list(APPEND wanted ${file})
        else()
            list(APPEND wanted prefix/${file})
        endif()
    endforeach()
    string(REGEX REPLACE "(^|;)/" "\\1" wanted "${wanted}")
    list(SORT installed)
    list(SORT wanted)
    if(NOT installed STREQUAL wanted)
        string(REPLACE ";" "\n    " a "${installed}")
        string(REPLACE ";" "\n    " b "${wanted}")
        string(APPEND failures "\n${component} installed:\n    ${a}\n  instead of:\n    ${b}")
    endif()
    message("${component}: ${installed}")
endforeach()

if(LV2_DIR)
    # As a host finds it: lilv on the installed folder alone.
    if(IS_ABSOLUTE ${LV2_DIR})
        set(bundles ${SCRATCH}/lv2${LV2_DIR})
    else()
        set(bundles ${SCRATCH}/lv2/prefix/${LV2_DIR})
    endif()
    set(ENV{LV2_PATH} ${bundles})
    run(lv2info lv2info urn:dendrel:lv2:dendrel)
    set(ui_binary "${bundles}/dendrel.lv2/dendrel_ui.so")
    if(NOT status EQUAL 0 OR NOT out MATCHES "urn:dendrel:lv2:dendrel#ui"
       OR NOT out MATCHES "Binary: +file://${ui_binary}")
        string(APPEND failures "\nlilv does not see the installed editor:\n${out}${err}")
    endif()
endif()

# One library of a component built, the other not: the component is refused whole.
set(partial ${SCRATCH}/partial)
run(configure ${CMAKE_COMMAND} -S ${SOURCE}/tests/install/partial -B ${partial}
    -DDENDREL_SOURCE_DIR=${SOURCE})
run(build ${CMAKE_COMMAND} --build ${partial} --target one)
set(ENV{DESTDIR} ${SCRATCH}/partial-stage)
run(install ${CMAKE_COMMAND} --install ${partial} --prefix /prefix --component pair)
string(FIND "${err}" "The pair component is not built whole; missing:" said)
string(FIND "${err}" "\n    ${partial}/libtwo.so\n" named)
string(FIND "${err}" "Build it first:\n\n    cmake --build ${partial} --target one two\n" how)
if(status EQUAL 0 OR said EQUAL -1 OR named EQUAL -1 OR how EQUAL -1)
    string(APPEND failures "\na component built in part gave (${status}):\n${err}")
endif()
if(EXISTS ${SCRATCH}/partial-stage/prefix/lib/one.so)
    string(APPEND failures "\na component built in part installed its one library")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
