# Configure stops on a cache variable that looks like a setting of the
# project (TAVRIN_ or VORN_, in any letter case) but is none, naming the one
# nearest to it: a misspelt setting would otherwise build a relay without it.
#
# A setting is the project's when a CMake file of the source tree declares it
# under its literal name, with option() or set(... CACHE ...), whether this
# configure runs that file or not; build trees inside the source tree are
# left out. So a new setting needs nothing more than its declaration. The
# check runs when the top-level directory is done, after every declaration
# this configure makes.

# Sets <out> to the TAVRIN_ and VORN_ names the project's CMake files declare.
function(_tavrin_declared_settings out)
    file(GLOB_RECURSE files "${PROJECT_SOURCE_DIR}/CMakeLists.txt" "${PROJECT_SOURCE_DIR}/*.cmake")
    set(names)
    foreach(file IN LISTS files)
        # A build tree's own files (a CMakeCache.txt above them) declare nothing.
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${file}")
        string(REPLACE "/" ";" parts "${relative}")
        list(POP_BACK parts)
        set(dir "${PROJECT_SOURCE_DIR}")
        set(built FALSE)
        foreach(part IN LISTS parts)
            string(APPEND dir "/${part}")
            if(EXISTS "${dir}/CMakeCache.txt")
                set(built TRUE)
                break()
            endif()
        endforeach()
        if(built)
            continue()
        endif()
        file(READ "${file}" text)
        # Semicolons and brackets would split or join the matches as a list.
        string(REGEX REPLACE "[][;]" " " text "${text}")
        set(s "[ \t\r\n]")
        string(REGEX MATCHALL "option\\(${s}*[A-Za-z0-9_]+" options "${text}")
        string(REGEX MATCHALL "set\\(${s}*[A-Za-z0-9_]+[^)]*${s}CACHE${s}" caches "${text}")
        foreach(declaration IN LISTS options caches)
            string(REGEX REPLACE "^[a-z]+\\(${s}*([A-Za-z0-9_]+).*$" "\\1" name "${declaration}")
            list(APPEND names "${name}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(FILTER names INCLUDE REGEX "^(TAVRIN|VORN)_")
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Sets <out> to the edit distance between <a> and <b>: the fewest bytes to
# insert, delete or replace to make one the other.
function(_tavrin_edit_distance out a b)
    string(REGEX MATCHALL "." a_bytes "${a}")
    string(REGEX MATCHALL "." b_bytes "${b}")
    list(LENGTH b_bytes b_length)
    set(previous)
    foreach(j RANGE ${b_length})
        list(APPEND previous ${j})
    endforeach()
    set(i 0)
    foreach(a_byte IN LISTS a_bytes)
        math(EXPR i "${i} + 1")
        set(row ${i})
        set(j 0)
        foreach(b_byte IN LISTS b_bytes)
            list(GET previous ${j} replace)
            math(EXPR j "${j} + 1")
            list(GET previous ${j} delete)
            list(GET row -1 insert)
            if(NOT a_byte STREQUAL b_byte)
                math(EXPR replace "${replace} + 1")
            endif()
            math(EXPR delete "${delete} + 1")
            math(EXPR insert "${insert} + 1")
            set(best ${replace})
            foreach(other ${delete} ${insert})
                if(other LESS best)
                    set(best ${other})
                endif()
            endforeach()
            list(APPEND row ${best})
        endforeach()
        set(previous ${row})
    endforeach()
    list(GET previous -1 distance)
    set(${out} ${distance} PARENT_SCOPE)
endfunction()

function(tavrin_check_setting_names)
    _tavrin_declared_settings(known)
    get_cmake_property(cached CACHE_VARIABLES)
    foreach(name IN LISTS cached)
        string(TOUPPER "${name}" upper)
        get_property(type CACHE "${name}" PROPERTY TYPE)
        # CMake's own entries (project() makes tavrin_dns_SOURCE_DIR and the like).
        if(NOT upper MATCHES "^(TAVRIN|VORN)_" OR type MATCHES "^(STATIC|INTERNAL)$" OR
           name IN_LIST known)
            continue()
        endif()
        set(nearest "")
        set(nearest_distance -1)
        foreach(setting IN LISTS known)
            string(TOUPPER "${setting}" setting_upper)
            _tavrin_edit_distance(distance "${upper}" "${setting_upper}")
            if(nearest_distance LESS 0 OR distance LESS nearest_distance)
                set(nearest "${setting}")
                set(nearest_distance ${distance})
            endif()
        endforeach()
        message(SEND_ERROR "`${name}` is not a setting of ${PROJECT_NAME}: did you mean "
                           "`${nearest}`? Remove it with cmake -U ${name} and set the one meant.")
    endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL tavrin_check_setting_names)
