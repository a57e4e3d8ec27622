# The home CTest hands every test program, which none of them may write to: each program makes a
# private home of its own (tests/support/TestEnvironment.h) before it reads or writes anything
# stored. ROOT/home is HOME, with the XDG folders inside it, and ROOT/runtime the runtime folder.
# TEMPORARY is the suite's temporary folder (TMPDIR), which the tests use and must leave empty;
# it is made before the tests and goes after them, whatever they left in it.
#
#   cmake -DROOT=<folder> -DTEMPORARY=<folder> -DSTEP=prepare -P UntouchedHome.cmake
#       empties them, before the tests
#   cmake -DROOT=<folder> -DTEMPORARY=<folder> -DSTEP=check -P UntouchedHome.cmake
#       fails naming whatever is in them, and removes the temporary folder

if(NOT ROOT OR NOT TEMPORARY)
    message(FATAL_ERROR "UntouchedHome.cmake needs ROOT and TEMPORARY")
endif()

if(STEP STREQUAL "prepare")
    # What an earlier run left (and reported) goes: each run starts from empty folders. CMake's
    # own removal reads names as bytes, names that are not UTF-8 included.
    file(REMOVE_RECURSE "${ROOT}" "${TEMPORARY}")
    file(MAKE_DIRECTORY "${ROOT}/home" "${ROOT}/runtime" "${TEMPORARY}")
    # A runtime folder is its user's alone; programs refuse one that others may enter.
    file(CHMOD "${ROOT}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    # The temporary folder is everyone's, as /tmp is: the tests that read as another user make
    # their folders there too (CMake cannot set the sticky bit itself).
    execute_process(COMMAND chmod 1777 "${TEMPORARY}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot open ${TEMPORARY} to every user")
    endif()
elseif(STEP STREQUAL "check")
    file(GLOB_RECURSE written LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
    list(REMOVE_ITEM written "home" "runtime")
    if(NOT IS_DIRECTORY "${ROOT}/home" OR NOT IS_DIRECTORY "${ROOT}/runtime")
        list(APPEND written "(the folders themselves were removed)")
    endif()
    # Only the items at the top of the temporary folder: a folder left whole names its test.
    file(GLOB left LIST_DIRECTORIES true RELATIVE "${TEMPORARY}" "${TEMPORARY}/*"
         "${TEMPORARY}/.*")
    list(FILTER left EXCLUDE REGEX "^\\.\\.?$")
    # No folder is nothing left: a check repeated (ctest --repeat) finds it already removed.
    file(REMOVE_RECURSE "${TEMPORARY}")
    set(complaints "")
    if(written)
        list(SORT written)
        list(JOIN written "\n  " shown)
        string(APPEND complaints
            "A test program wrote into the home CTest gave it instead of a private home of its "
            "own (start it through TOVREL_TEST_MAIN or TestEnvironment::setUp()). Found in "
            "${ROOT}:\n  ${shown}\n")
    endif()
    if(left)
        list(SORT left)
        list(JOIN left "\n  " shown)
        string(APPEND complaints
            "A test program left behind what it made in the suite's temporary folder (TMPDIR) "
            "instead of removing it at its end (now removed). Found in ${TEMPORARY}:\n  ${shown}\n")
    endif()
    if(complaints)
        message(FATAL_ERROR "${complaints}")
    endif()
else()
    message(FATAL_ERROR "UntouchedHome.cmake: STEP is prepare or check")
endif()
