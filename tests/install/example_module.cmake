# cmake -DSCRATCH=DIR -DEXAMPLE=DIR -DCXX=COMPILER -DFLAGS=FLAGS -DHOST=bin/ombrix-host
#       -DMODULE_DIR=lib/ombrix -P example_module.cmake
# Builds the example module against the framework installed in SCRATCH/stage/prefix (and nothing
# else), installs it there, then loads it in the installed ombrix-host and renders a second of a
# sine through it at gain 0.25.
set(prefix ${SCRATCH}/stage/prefix)
set(build ${SCRATCH}/example-build)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect text pattern)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "expected '${pattern}' in:\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE ${build})
run("configuring the example" ${CMAKE_COMMAND} -S ${EXAMPLE} -B ${build}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${FLAGS}"
    -DCMAKE_INSTALL_PREFIX=${prefix})
expect("${out}" "OmbrixFramework|Build files have been written")
run("building the example" ${CMAKE_COMMAND} --build ${build})
expect("${out}" "Linking CXX shared module gain.so")
if(out MATCHES "warning:")
    message(FATAL_ERROR "the example builds with warnings:\n${out}")
endif()
run("installing the example" ${CMAKE_COMMAND} --install ${build})
set(module ${prefix}/${MODULE_DIR}/gain.so)
if(NOT EXISTS ${module})
    message(FATAL_ERROR "the example was not installed to ${module}")
endif()

run("ombrix-host info" ${prefix}/${HOST} info ${module})
message("ombrix-host info gain.so:\n${out}")
expect("${out}" "name: gain\ntype: 1001\neditor: 100 x 110\ninputs: 1\n  1: in\noutputs: 1\n  1: out\nicon: 36 x 36, 4 colours\n")

file(WRITE ${SCRATCH}/quarter.txt "1 0.25\n")
run("ombrix-host render" ${prefix}/${HOST} render ${module} --state ${SCRATCH}/quarter.txt
    --in 1=sine:441 --seconds 1 --out ${SCRATCH}/gain.wav)
message("ombrix-host render gain.so --state quarter.txt --in 1=sine:441 --seconds 1:\n${out}${err}")
# A full-scale sine at a quarter: peak 0.25, RMS 0.25 / sqrt(2).
expect("${out}" "out: peak 0.25 rms 0.17677[67] ")
file(SIZE ${SCRATCH}/gain.wav size)
# 44100 samples of 32-bit float, one channel, and the header.
if(size LESS 176400 OR size GREATER 176600)
    message(FATAL_ERROR "gain.wav holds ${size} bytes, not one second of one channel")
endif()
