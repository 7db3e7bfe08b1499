# What `cmake --install` puts in place, and the Debian package cpack makes of it.
#
#   bin/vidoria, bin/vidoria-cli
#   lib/<multiarch>/vidoria/libQorVprev.so   loaded by the desktop program with dlopen
#   share/doc/vidoria/{copyright,changelog.Debian.gz}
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

# The preview library is private to the desktop program: it lives in a folder of its own
# under the multiarch library folder, where the dynamic linker's cache never looks (and
# the package needs no ldconfig run for it). The program looks there, relative to itself.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VIDORIA_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/vidoria)
else()
  set(VIDORIA_PRIVATE_LIBDIR lib/vidoria)
endif()
install(TARGETS vidoria-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS QorVprev LIBRARY DESTINATION ${VIDORIA_PRIVATE_LIBDIR})
set(vidoria_shipped_binaries bin/vidoria-cli ${VIDORIA_PRIVATE_LIBDIR}/libQorVprev.so)
if(VIDORIA_BUILD_GUI)
  install(TARGETS vidoria RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_source_files_properties(src/desktop/PreviewPanel.cpp DIRECTORY src/desktop
                              PROPERTIES COMPILE_DEFINITIONS VIDORIA_PRIVATE_LIBDIR="${VIDORIA_PRIVATE_LIBDIR}")
  list(APPEND vidoria_shipped_binaries bin/vidoria)
endif()
# The compiler's identification (.comment) and the bare .note section are of no use in an
# installed program; they go, as Debian's own packages drop them.
if(CMAKE_STRIP)
  foreach(file IN LISTS vidoria_shipped_binaries)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                                  RESULT_VARIABLE failed)
                  if(failed)
                    message(FATAL_ERROR \"strip failed on ${file}\")
                  endif()")
  endforeach()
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

# Debian's documents: the machine-readable copyright file and the package's changelog,
# compressed the reproducible way. The changelog's newest entry names the version built.
file(STRINGS data/debian/changelog vidoria_changelog_top LIMIT_COUNT 1)
set(VIDORIA_DEBIAN_RELEASE 1)  # the package's own revision of this version
set(VIDORIA_DEBIAN_VERSION ${PROJECT_VERSION}-${VIDORIA_DEBIAN_RELEASE})
if(NOT vidoria_changelog_top MATCHES "^vidoria \\(${VIDORIA_DEBIAN_VERSION}\\) ")
  message(WARNING "data/debian/changelog does not start with version ${VIDORIA_DEBIAN_VERSION}: add an entry for it")
endif()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
                   COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog VERBATIM)
add_custom_target(vidoria_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES data/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vidoria)
install(FILES data/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vidoria)

# cpack -G DEB: the runtime libraries' packages are found by dpkg-shlibdeps; the tools
# the programs run are named by hand.
set(CPACK_PACKAGE_NAME vidoria)
set(CPACK_PACKAGE_VENDOR "The Vidoria developers")
set(CPACK_PACKAGE_CONTACT "Vidoria developers <vidoria-devel@lists.vidoria.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns video files into DVD-Video discs that set-top players play")
# One string: separate arguments would be joined into a CMake list, with a ";" at the
# start of every line after the first. Debian wants lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "\
Vidoria converts the video files people own (phone clips, camcorder files, MKV,
MP4, AVI, TS, VOB, WMV, Ogg, WebM) into a DVD-Video folder, an ISO image or a
burned disc, with menus, chapters and subtitles. It has a Qt desktop program
and a command line.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VIDORIA_DEBIAN_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "genisoimage, fonts-dejavu-core")
# Completion needs bash-completion's helpers; a DVD player plays the folders made here.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, lsdvd, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mpv | vlc")
include(CPack)
