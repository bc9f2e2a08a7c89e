# The include check over a small tree of its own: a climbing include in any of the forms a
# preprocessor takes fails it with the place named; includes from a root, system headers and a
# name that merely contains dots pass.
# cmake -DCHECK=<check_includes.cmake> -DWORK=<empty folder> -P include_check_test.cmake
file(REMOVE_RECURSE ${WORK})

function(expect_check files_and_lines expected_result expected_text)
    file(REMOVE_RECURSE ${WORK}/tree)
    foreach(entry IN LISTS files_and_lines)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 file)
        list(GET parts 1 line)
        file(WRITE ${WORK}/tree/${file} "// a unit\n${line}\nint x;\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/tree -DFOLDERS=game -P ${CHECK}
        RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
    if(expected_result STREQUAL "fails" AND result EQUAL 0)
        message(FATAL_ERROR "the check passed ${files_and_lines}")
    endif()
    if(expected_result STREQUAL "passes" AND NOT result EQUAL 0)
        message(FATAL_ERROR "the check failed ${files_and_lines}: ${output}")
    endif()
    if(expected_text AND NOT output MATCHES "${expected_text}")
        message(FATAL_ERROR "the check's message lacks \"${expected_text}\": ${output}")
    endif()
endfunction()

expect_check("game/shell/coins_system.cpp|#include \"../side/stored_moment.h\"" fails
    "game/shell/coins_system.cpp:2: #include \"../side/stored_moment.h\"")
expect_check("game/shell/deep/a.h|  #  include <game/../../engine/x.h>" fails "game/shell/deep/a.h:2")
expect_check("game/shell/a.cpp|#include \"side/../../x.h\"" fails "a.cpp:2")
expect_check("game/shell/a.cpp|#include \"game/side/stored_moment.h\";game/shell/b.h|#include <vector>" passes "")
expect_check("game/shell/a.cpp|#include \"game/side/stored..moment.h\"" passes "")
expect_check("game/shell/a.cpp|// #include \"../side/stored_moment.h\" was here" passes "")
file(REMOVE_RECURSE ${WORK})
