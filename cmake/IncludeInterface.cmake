# Each library's include interface: what its users may include and what only its own sources see.
# Headers are named from the project's root ("core/Patch.h"), but the root itself is on no
# library's include path: each library gets two folders of links in the build tree,
#   include/<target>/public   links to the headers its users may include (PUBLIC),
#   include/<target>/private  links to every header of its own folder (PRIVATE),
# so a source that includes a header of a library it does not link fails to compile. Which layer
# may use which is written once, beside the check that reads every #include line
# (tests/layers/layers.txt).
#
# dendrel_headers(TARGET [BARE] [PUBLIC header...] [ALSO target...])
#   BARE    the headers are included by their bare name ("FrameRing.h"), not from the root.
#   PUBLIC  headers of the folder its users may include; the installed framework's headers.
#   ALSO    further targets built from the same folder (a module, a program) that see its
#           private headers too.
get_filename_component(DENDREL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(dendrel_headers target)
    cmake_parse_arguments(H "BARE" "" "PUBLIC;ALSO" ${ARGN})
    set(H_PREFIX "")
    if(NOT H_BARE)
        file(RELATIVE_PATH H_PREFIX ${DENDREL_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(stage ${CMAKE_BINARY_DIR}/include/${target})
    # Links of a header that was removed or made private must not outlive it.
    file(REMOVE_RECURSE ${stage})

    set(public_paths "")
    foreach(header ${H_PUBLIC})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            message(FATAL_ERROR "${target}: no public header ${header} in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        set(link ${stage}/public/${H_PREFIX}/${header})
        get_filename_component(dir ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
        list(APPEND public_paths ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    endforeach()

    # A header added to the folder is seen at the next build, which configures again.
    file(GLOB own CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    file(MAKE_DIRECTORY ${stage}/private/${H_PREFIX})
    foreach(header ${own})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${stage}/private/${H_PREFIX}/${header}
             SYMBOLIC)
    endforeach()

    if(H_PUBLIC)
        target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${stage}/public>)
    endif()
    foreach(t ${target} ${H_ALSO})
        target_include_directories(${t} PRIVATE ${stage}/private)
    endforeach()
    # For the install: the real files, never the links.
    set_property(TARGET ${target} PROPERTY DENDREL_PUBLIC_HEADERS ${public_paths})
    set_property(TARGET ${target} PROPERTY DENDREL_HEADER_PREFIX ${H_PREFIX})
endfunction()
