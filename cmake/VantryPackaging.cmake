# The Debian package: `cpack -G DEB` in a build folder makes vantry_<version>_<arch>.deb
# from the install rules. Library dependencies come from dpkg-shlibdeps; the keyring
# library loads libsecret at run time, so that one is named here.
set(VANTRY_MAINTAINER "Vantry maintainers <maintainers@vantry.app>")

set(VANTRY_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/resources/packaging)
install(FILES ${VANTRY_PACKAGING_DIR}/app.vantry.Vantry.metainfo.xml DESTINATION share/metainfo)
install(FILES ${VANTRY_PACKAGING_DIR}/copyright DESTINATION share/doc/vantry)
# Debian wants the changelog and manual page compressed reproducibly (no name, no time).
foreach(doc changelog vantry.1)
    configure_file(${VANTRY_PACKAGING_DIR}/${doc} ${CMAKE_BINARY_DIR}/packaging/${doc} @ONLY)
    execute_process(
        COMMAND gzip -n -9 -f -k ${doc}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/vantry)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vantry.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantry)
set(CPACK_PACKAGE_VENDOR "The Vantry developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANTRY_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation for the desktop")
# CPack puts the summary first; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantry sits in the system tray. Hold its hotkey, speak and release: the
recording is transcribed by a speech-to-text service and the text is pasted
at the cursor of the focused application, with the clipboard restored.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTRY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VANTRY_WEBSITE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The recorder loads FFmpeg at run time, so shlibdeps cannot see it: name its libraries.
string(REGEX MATCH "^[0-9]+" vantry_avcodec_major "${FFmpeg_libavcodec_VERSION}")
string(REGEX MATCH "^[0-9]+" vantry_avformat_major "${FFmpeg_libavformat_VERSION}")
string(REGEX MATCH "^[0-9]+" vantry_avutil_major "${FFmpeg_libavutil_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libavcodec${vantry_avcodec_major}, libavformat${vantry_avformat_major}, libavutil${vantry_avutil_major}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
