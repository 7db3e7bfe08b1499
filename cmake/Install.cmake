# What `cmake --install` puts in place, and the Debian package cpack makes of it.
#
#   bin/vidoria, bin/vidoria-cli
#   lib/vidoria/libQorVprev.so           loaded by the desktop program with dlopen
#   share/vidoria/...                    menu backgrounds, the sample clip, language packs
#   share/applications, share/icons, share/metainfo, share/man/man1,
#   share/bash-completion/completions
#
# The programs find their data relative to their own place (bin/../share/vidoria) or in
# the XDG data folders. Run from the build folder, they find build/data, which mirrors
# the shipped data.

include(GNUInstallDirs)

set(VIDORIA_APP_ID org.vidoria.Vidoria)

# build/data: the shipped data as the programs in the build folder see it.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/data)
foreach(dir background sample)
  if(NOT EXISTS ${PROJECT_BINARY_DIR}/data/${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/data/${dir} ${PROJECT_BINARY_DIR}/data/${dir} SYMBOLIC)
  endif()
endforeach()

install(TARGETS vidoria-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS QorVprev LIBRARY DESTINATION lib/vidoria)
if(VIDORIA_BUILD_GUI)
  install(TARGETS vidoria RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(DIRECTORY data/background data/sample DESTINATION ${CMAKE_INSTALL_DATADIR}/vidoria)
# The language packs the build makes from the translation tables.
install(DIRECTORY ${PROJECT_BINARY_DIR}/lang/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vidoria/lang
        FILES_MATCHING PATTERN "*.SPK")
install(FILES data/linux/${VIDORIA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/linux/${VIDORIA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/vidoria.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES data/icons/vidoria-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vidoria.png)
endforeach()
# Manual pages are installed compressed, as Debian keeps them.
set(vidoria_man_pages)
foreach(page vidoria vidoria-cli)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/man/${page}.1 > ${PROJECT_BINARY_DIR}/man/${page}.1.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/data/man/${page}.1 VERBATIM)
  list(APPEND vidoria_man_pages ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(vidoria_man_pages ALL DEPENDS ${vidoria_man_pages})
install(FILES ${vidoria_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/completion/vidoria-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# cpack -G DEB: the runtime libraries' packages are found by dpkg-shlibdeps; the tools
# the programs run are named by hand.
set(CPACK_PACKAGE_NAME vidoria)
set(CPACK_PACKAGE_VENDOR "The Vidoria developers")
set(CPACK_PACKAGE_CONTACT "The Vidoria developers <vidoria@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns video files into DVD-Video discs that set-top players play")
set(CPACK_PACKAGE_DESCRIPTION
    "Vidoria converts the video files people own (phone clips, camcorder files, MKV, MP4, AVI,\n"
    "TS, VOB, WMV, Ogg, WebM) into a DVD-Video folder, an ISO image or a burned disc, with\n"
    "menus, chapters and subtitles. It has a Qt desktop program and a command line.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "genisoimage, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, lsdvd")
include(CPack)
