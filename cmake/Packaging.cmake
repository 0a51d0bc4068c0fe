# What the Debian package holds besides the programs, and how CPack makes it
# (scripts/package deb runs it on a build of its own, stripped and hardened).
#
#   /usr/bin/brelloq, /usr/bin/brelloq-cli
#   /usr/share/brelloq/sample.mp3                       the player's first recording
#   /usr/share/applications/brelloq.desktop             the application menu's entry
#   /usr/share/icons/hicolor/scalable/apps/brelloq.svg
#   /usr/share/metainfo/org.example.brelloq.metainfo.xml
#   /usr/share/man/man1/brelloq.1.gz, brelloq-cli.1.gz
#   /usr/share/doc/brelloq/copyright, changelog.gz
#
# The copyright file is packaging/linux/copyright with the paragraphs of every source package
# the programs have built in, and the control file names them in Built-Using: both made by
# the build from what it linked (cmake/Notices.cmake).

set(BRELLOQ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/linux)

if(BRELLOQ_BUILD_WINDOW)
    install(FILES ${BRELLOQ_PACKAGING}/brelloq.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${BRELLOQ_PACKAGING}/brelloq.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${BRELLOQ_PACKAGING}/org.example.brelloq.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Manual pages and the changelog, with the version filled in, compressed reproducibly.
find_program(BRELLOQ_GZIP gzip REQUIRED)
set(BRELLOQ_COMPRESSED)
foreach(page brelloq.1 brelloq-cli.1 changelog)
    configure_file(${BRELLOQ_PACKAGING}/${page} ${CMAKE_BINARY_DIR}/packaging/${page} @ONLY)
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
        COMMAND ${BRELLOQ_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/packaging/${page}
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page}
        VERBATIM)
    list(APPEND BRELLOQ_COMPRESSED ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
endforeach()
add_custom_target(brelloq_packaging_files ALL DEPENDS ${BRELLOQ_COMPRESSED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/brelloq-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(BRELLOQ_BUILD_WINDOW)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/brelloq.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET brelloq_notices)
    install(FILES ${BRELLOQ_NOTICES_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brelloq)
    set(CPACK_BRELLOQ_BUILT_USING ${BRELLOQ_NOTICES_DIR}/built-using)
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebBuiltUsing.cmake)
else()
    install(FILES ${BRELLOQ_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brelloq)
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brelloq)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brelloq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Brelloq developers")
set(CPACK_PACKAGE_CONTACT "The Brelloq developers <brelloq@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # brelloq_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brelloq.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list a singer's recordings on the 唱吧 karaoke service")
# CPack puts the summary first, as the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Paste the address of a singer's homepage on the 唱吧 karaoke service and press
the button: the window lists every public recording of the singer with its
name and whether it is audio or video. A double-click previews a recording;
the right-click menu copies its name or the address of its audio file.

The command-line tool brelloq-cli lists a singer in TSV, JSON or CSV, and
saves every audio recording as an .mp3 file.")
# The shared libraries the programs link, from dpkg-shlibdeps; besides them: libcurl, which
# the programs open at their first request; Qt's platform plugins, without which no Qt
# window opens; Qt's translations, for its message boxes and folder chooser in the user's
# language; and GStreamer's mp3 decoder for the player.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88.0)")
if(BRELLOQ_BUILD_WINDOW)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, qt6-translations-l10n, "
           "gstreamer1.0-plugins-good, gstreamer1.0-plugins-base")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
