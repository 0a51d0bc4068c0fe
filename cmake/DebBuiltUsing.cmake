# Run by CPack after it made the Debian package (CPACK_POST_BUILD_SCRIPTS, cmake/Packaging.cmake):
# adds the control file's Built-Using field, which CPack cannot write, with the value the
# build computed (cmake/Notices.cmake: the source packages built into the programs, at their
# exact versions). The package is unpacked and built again with dpkg-deb, files owned by root.

file(READ "${CPACK_BRELLOQ_BUILT_USING}" built_using)
string(STRIP "${built_using}" built_using)
if(built_using STREQUAL "")
    return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
    endif()
    # Before the description, which runs to the end of the file.
    file(READ "${tree}/DEBIAN/control" control)
    string(REPLACE "\nDescription:" "\nBuilt-Using: ${built_using}\nDescription:" control
           "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                    OUTPUT_QUIET RESULT_VARIABLE status)
    file(REMOVE_RECURSE "${tree}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
    endif()
endforeach()
