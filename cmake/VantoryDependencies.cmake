find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(Qt6 REQUIRED COMPONENTS Multimedia MultimediaWidgets DBus Test)
set(CMAKE_AUTOMOC ON)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libswscale libswresample libavutil)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-shm xcb-composite xcb-xfixes xcb-damage xcb-randr xcb-render)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
find_package(PNG REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc objdetect dnn)

find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(vantory_libyuv INTERFACE)
target_include_directories(vantory_libyuv INTERFACE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(vantory_libyuv INTERFACE ${LIBYUV_LIBRARY})

# Debian's pocketsphinx.pc names an include folder that does not exist, which an imported
# target refuses; keep only the folders that are there.
pkg_check_modules(SPHINX REQUIRED pocketsphinx sphinxbase)
set(_sphinx_includes "")
foreach(dir ${SPHINX_INCLUDE_DIRS})
  if(EXISTS ${dir})
    list(APPEND _sphinx_includes ${dir})
  endif()
endforeach()
add_library(vantory_pocketsphinx INTERFACE)
target_include_directories(vantory_pocketsphinx INTERFACE ${_sphinx_includes})
target_link_libraries(vantory_pocketsphinx INTERFACE ${SPHINX_LINK_LIBRARIES})
find_package(Qt6 REQUIRED COMPONENTS Network)
