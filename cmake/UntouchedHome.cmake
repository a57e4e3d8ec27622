# The home CTest hands every test program, which none of them may write to: each program makes a
# private home of its own (tests/support/TestEnvironment.h) before it reads or writes anything
# stored. ROOT/home is HOME, with the XDG folders inside it, and ROOT/runtime the runtime folder.
#
#   cmake -DROOT=<folder> -DSTEP=prepare -P UntouchedHome.cmake   empties both, before the tests
#   cmake -DROOT=<folder> -DSTEP=check -P UntouchedHome.cmake     fails naming whatever is in them

if(NOT ROOT)
    message(FATAL_ERROR "UntouchedHome.cmake needs ROOT")
endif()

if(STEP STREQUAL "prepare")
    # What an earlier run left (and reported) goes: each run starts from empty folders.
    file(REMOVE_RECURSE "${ROOT}")
    file(MAKE_DIRECTORY "${ROOT}/home" "${ROOT}/runtime")
    # A runtime folder is its user's alone; programs refuse one that others may enter.
    file(CHMOD "${ROOT}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
elseif(STEP STREQUAL "check")
    file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
    list(REMOVE_ITEM found "home" "runtime")
    if(NOT IS_DIRECTORY "${ROOT}/home" OR NOT IS_DIRECTORY "${ROOT}/runtime")
        list(APPEND found "(the folders themselves were removed)")
    endif()
    if(found)
        list(SORT found)
        list(JOIN found "\n  " shown)
        message(FATAL_ERROR
            "A test program wrote into the home CTest gave it instead of a private home of its "
            "own (start it through TOVREL_TEST_MAIN or TestEnvironment::setUp()). Found in "
            "${ROOT}:\n  ${shown}")
    endif()
else()
    message(FATAL_ERROR "UntouchedHome.cmake: STEP is prepare or check")
endif()
