# cmake -DSOURCE=DIR -DSCRATCH=DIR -DGENERATOR=G -DCXX=C++ -DCC=CC -P readme_dependencies.cmake
# 1. Per build option, the Debian packages of the README's table are those the option's block in
#    CMakeLists.txt names ("(Debian: NAME)"; pkg-config where it looks up pkg-config modules).
# 2. Every package the README names for building or testing is one scripts/install-deps.sh
#    installs.
# 3. The README's sample summary for a machine with nothing but a compiler, CMake and FLTK is
#    what configure prints when everything else is made to look missing.
file(READ ${SOURCE}/CMakeLists.txt cmakelists)
file(READ ${SOURCE}/README.md readme)
file(READ ${SOURCE}/scripts/install-deps.sh installer)
set(failures "")

# 1. What configure looks for, per option.
string(REGEX MATCHALL "dendrel_option\\(DENDREL_BUILD_[A-Z0-9_]+" declared "${cmakelists}")
list(TRANSFORM declared REPLACE "dendrel_option\\(" "")
foreach(option ${declared})
    string(REGEX MATCH "dendrel_option\\(${option} .*dendrel_decide\\(${option}\\)" block
           "${cmakelists}")
    string(REGEX MATCHALL "\\(Debian: [a-z0-9.+-]+\\)" named "${block}")
    list(TRANSFORM named REPLACE "^\\(Debian: (.*)\\)$" "\\1")
    if(block MATCHES "dendrel_needs_pkg\\(")
        list(APPEND named pkg-config)
    endif()
    list(REMOVE_DUPLICATES named)
    list(SORT named)

    string(REGEX MATCH "\n\\| `${option}` \\|[^\n]*" row "${readme}")
    if(row STREQUAL "")
        string(APPEND failures "\nthe README's table has no row for ${option}")
        continue()
    endif()
    # The last column: the packages, in backticks.
    string(REGEX REPLACE "^.*\\|([^|]*)\\|[ ]*$" "\\1" needs "${row}")
    string(REGEX MATCHALL "`[a-z0-9][a-z0-9.+-]*`" listed "${needs}")
    list(TRANSFORM listed REPLACE "`" "")
    list(REMOVE_DUPLICATES listed)
    list(SORT listed)
    if(NOT listed STREQUAL named)
        string(REPLACE ";" ", " a "${listed}")
        string(REPLACE ";" ", " b "${named}")
        string(APPEND failures "\n${option}: the README lists ${a}\n  configure looks for ${b}")
    endif()
endforeach()

# 2. Whatever the README names as a Debian package (in its tables and in "Debian `NAME`"), the
#    installer installs.
string(REGEX MATCHALL "\n\\| `DENDREL_[A-Z_]+` \\|[^\n]*" rows "${readme}")
list(TRANSFORM rows REPLACE "^.*\\|([^|]*)\\|[ ]*$" "\\1")
string(REGEX MATCHALL "Debian( package)?s? `[a-z0-9.+-]+`" prose "${readme}")
string(REGEX MATCHALL "`[a-z0-9][a-z0-9.+-]*`" packages "${rows};${prose}")
string(REGEX MATCH "packages=\\(.*\n\\)" installed "${installer}")
foreach(package ${packages})
    string(REPLACE "`" "" package "${package}")
    if(package MATCHES "^(DENDREL_|ON$|OFF$|AUTO$)")
        continue()
    endif()
    string(REGEX MATCH "[ \n]${package}[ \n]" found "${installed}")
    if(found STREQUAL "")
        string(APPEND failures "\nthe README names ${package}, which install-deps.sh does not install")
    endif()
endforeach()

# 3. The sample summary: a scratch configure that finds nothing optional. IGNORE is a value that
#    find_program and find_library keep and that if() takes for false.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_INSTALL_PREFIX=/usr/local
            -DPKG_CONFIG_EXECUTABLE=IGNORE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DX11_Xtst_LIB=IGNORE -DVALGRIND=IGNORE
            -DDENDREL_JALV=IGNORE -DDENDREL_JACKD=IGNORE -DDENDREL_SOX=IGNORE
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    string(APPEND failures "\nthe bare configure failed (${status}):\n${err}")
endif()
string(REGEX MATCH "-- dendrel [^\n]*configuration:\n(--   [^\n]*\n)*" printed "${out}")
string(REGEX MATCH "\n    -- dendrel [^\n]*configuration:\n(    --   [^\n]*\n)*" shown "${readme}")
string(REGEX REPLACE "(^|\n)    --" "\\1--" shown "${shown}")
string(REGEX REPLACE "^\n" "" shown "${shown}")
if(printed STREQUAL "" OR NOT printed STREQUAL shown)
    string(APPEND failures "\nconfigure on a bare machine prints:\n${printed}\nthe README shows:\n${shown}")
endif()

if(failures)
    message(FATAL_ERROR "The README is not true to configure:${failures}")
endif()
message("README's dependency table and summary agree with configure")
