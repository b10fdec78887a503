# dendrel_install_whole(COMPONENT TARGET...)
# Before a component's files are installed, a check that every target it installs was built:
# a component built in part (cmake --build with --target for some of its targets) would
# otherwise install what is there and lose the rest without a word. The check stops the install
# and names what is missing and the command that builds it.
function(dendrel_install_whole component)
    set(files "")
    foreach(target ${ARGN})
        list(APPEND files "$<TARGET_FILE:${target}>")
    endforeach()
    string(REPLACE ";" " " targets "${ARGN}")
    install(CODE "
        set(missing \"\")
        foreach(file ${files})
            if(NOT EXISTS \"\${file}\")
                string(APPEND missing \"\\n  \${file}\")
            endif()
        endforeach()
        if(missing)
            message(FATAL_ERROR \"The ${component} component is not built whole; missing:\${missing}\\n\"
                    \"Build it first:\\n  cmake --build ${PROJECT_BINARY_DIR} --target ${targets}\")
        endif()"
        COMPONENT ${component})
endfunction()
