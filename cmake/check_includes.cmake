# cmake -DROOT=<folder> [-DFOLDERS=a;b] -P check_includes.cmake
#
# Fails, naming each place, when a source file under ROOT includes a path that climbs out of
# its folder ("../side/x.h", "a/../../b.h"). A quoted include is looked up beside the including
# file before any include root, so a climb reaches headers of libraries the target never
# declared and the include roots cannot stop it; every include names its header from a root.
if(NOT ROOT)
    message(FATAL_ERROR "check_includes: ROOT is not set")
endif()
if(NOT FOLDERS)
    set(FOLDERS engine game server tools app tests bench)
endif()

set(_climb "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]*/)?\\.\\./")
set(_found "")
foreach(folder IN LISTS FOLDERS)
    file(GLOB_RECURSE _files LIST_DIRECTORIES false
        ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.cc
        ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.inc)
    foreach(file IN LISTS _files)
        file(STRINGS ${file} _climbs REGEX "${_climb}")
        if(NOT _climbs)
            continue()
        endif()
        # Only files that climb are read line by line, for the line numbers.
        file(STRINGS ${file} _lines)
        file(RELATIVE_PATH _shown ${ROOT} ${file})
        set(_number 0)
        foreach(line IN LISTS _lines)
            math(EXPR _number "${_number} + 1")
            if(line MATCHES "${_climb}")
                string(STRIP "${line}" line)
                string(APPEND _found "\n  ${_shown}:${_number}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(_found)
    message(FATAL_ERROR "Includes that climb out of their folder; name the header from its include "
        "root (\"game/side/x.h\"), which only a target linking its library can reach:${_found}")
endif()
