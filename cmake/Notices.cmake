# The notices of what the shipped programs have built into them, made from what their
# builds really used (tools/notices, packaging/notices/components):
#
#   brelloq_ships(<target>)   the program ships: its link writes a map (notices/<target>.map)
#   brelloq_notices()         once every shipped program is known: per program, the list of
#                             what it has built in (notices/<target>.parts, from its map and
#                             its objects' dependency files); from the lists, into notices/:
#                             THIRD-PARTY-NOTICES.txt, and on Linux the Debian package's
#                             copyright file and Built-Using value (copyright, built-using)
#
# The target brelloq_notices makes them with every build. BRELLOQ_NOTICES_LISTS and
# BRELLOQ_NOTICES are the lists' and the notices' paths, for the notices test. Builds with
# sanitizers or fuzzers ship nothing and make no notices.

set(BRELLOQ_NOTICES_DIR ${CMAKE_BINARY_DIR}/notices)
set(BRELLOQ_NOTICES_TOOLS ${PROJECT_SOURCE_DIR}/tools/notices)
set(BRELLOQ_NOTICES_TABLE ${PROJECT_SOURCE_DIR}/packaging/notices/components)
file(MAKE_DIRECTORY ${BRELLOQ_NOTICES_DIR})

function(brelloq_ships target)
    if(BRELLOQ_SANITIZE OR BRELLOQ_BUILD_FUZZERS)
        return()
    endif()
    target_link_options(${target} PRIVATE "LINKER:-Map=${BRELLOQ_NOTICES_DIR}/${target}.map")
    set_property(GLOBAL APPEND PROPERTY BRELLOQ_SHIPPED_PROGRAMS ${target})
endfunction()

function(brelloq_notices)
    get_property(programs GLOBAL PROPERTY BRELLOQ_SHIPPED_PROGRAMS)
    if(NOT programs)
        return()
    endif()
    find_package(Python3 3.7 REQUIRED COMPONENTS Interpreter)  # dataclasses
    set(tools ${BRELLOQ_NOTICES_TOOLS})
    set(prefix_option)
    if(BRELLOQ_WINDOWS_DEPS_PREFIX)
        set(prefix_option --prefix ${BRELLOQ_WINDOWS_DEPS_PREFIX})
    endif()
    set(lists)
    foreach(target IN LISTS programs)
        get_target_property(link_dir ${target} BINARY_DIR)
        set(list ${BRELLOQ_NOTICES_DIR}/${target}.parts)
        add_custom_command(
            OUTPUT ${list}
            COMMAND Python3::Interpreter ${tools}/built-in
                    --program $<TARGET_FILE_NAME:${target}>
                    --map ${BRELLOQ_NOTICES_DIR}/${target}.map --link-dir ${link_dir}
                    --own ${PROJECT_SOURCE_DIR} --own ${CMAKE_BINARY_DIR} ${prefix_option}
                    --output ${list}
            DEPENDS ${target} ${tools}/built-in ${tools}/components.py
            COMMENT "Listing what ${target} has built in"
            VERBATIM)
        list(APPEND lists ${list})
    endforeach()

    set(notices ${BRELLOQ_NOTICES_DIR}/THIRD-PARTY-NOTICES.txt)
    set(outputs ${notices})
    if(WIN32)
        set(title "Brelloq ${PROJECT_VERSION} for Windows: third-party notices")
        set(debian_options)
    else()
        set(title "Brelloq ${PROJECT_VERSION} for Linux: third-party notices")
        set(debian_options --debian ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
            --copyright ${BRELLOQ_NOTICES_DIR}/copyright
            --built-using ${BRELLOQ_NOTICES_DIR}/built-using)
        list(APPEND outputs ${BRELLOQ_NOTICES_DIR}/copyright ${BRELLOQ_NOTICES_DIR}/built-using)
    endif()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND Python3::Interpreter ${tools}/make-notices --table ${BRELLOQ_NOTICES_TABLE}
                --title ${title} --notices ${notices} ${debian_options} ${lists}
        DEPENDS ${lists} ${BRELLOQ_NOTICES_TABLE} ${tools}/make-notices ${tools}/components.py
                ${tools}/dep5.py ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
        COMMENT "Making the third-party notices"
        VERBATIM)
    add_custom_target(brelloq_notices ALL DEPENDS ${outputs})
    set(BRELLOQ_NOTICES ${notices} PARENT_SCOPE)
    set(BRELLOQ_NOTICES_LISTS ${lists} PARENT_SCOPE)
endfunction()
