# What `cmake --install` puts under a prefix, and the Debian package made of it. The installed
# program finds its models and pictures in share/vantory beside its bin folder and nothing in the
# checkout it was built from.
include(GNUInstallDirs)

install(TARGETS vantory RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/models ${PROJECT_SOURCE_DIR}/resources/pictures
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vantory)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vantory.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/COPYING
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantory)

set(VANTORY_PACKAGE_MAINTAINER "Vantory developers <vantory@localhost>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantory)
set(CPACK_PACKAGE_VENDOR "The Vantory developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "presenter video recorder with a teleprompter")
set(CPACK_PACKAGE_DESCRIPTION "Vantory records a presenter video in one take: the camera alone, or a captured
screen or window with the camera over it, written as a QuickTime movie with the
microphone and the system sound. Pause closes the gap in the movie, touch-up works
live, and a teleprompter left out of every recording scrolls at a reading speed or
follows the presenter's voice with on-device speech recognition.")
set(CPACK_PACKAGE_CONTACT "${VANTORY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTORY_PACKAGE_MAINTAINER}")
# Shared libraries through dpkg-shlibdeps; then what the program loads or reads at run time
# without linking it: the window system's platform plugin, the English speech model, the face
# cascade, and the GStreamer plugins that play a saved take (ProRes and AAC through libav).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, pocketsphinx-en-us, opencv-data, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
# A sound server for the microphone and system sound; espeak-ng for the speech diagnostics;
# xdg-utils for opening folders and the update page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, espeak-ng, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
