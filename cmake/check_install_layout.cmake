# Installs a build into a scratch prefix and checks where everything lands:
# kestrun alone in bin, its shell module below lib/kestrun, schtasks only
# below libexec/kestrun, the desktop
# entry and the icons where a desktop looks for them.
# Usage: cmake -DBUILD_DIR=<build folder> -P check_install_layout.cmake
set(prefix ${BUILD_DIR}/install-layout-test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected
  bin/kestrun
  lib/kestrun/libkestrun-shell.so
  libexec/kestrun/schtasks
  share/applications/com.morrowfen.kestrun.desktop
  share/icons/hicolor/32x32/apps/com.morrowfen.kestrun.png
  share/icons/hicolor/128x128/apps/com.morrowfen.kestrun.png
  share/icons/hicolor/128x128@2/apps/com.morrowfen.kestrun.png
  share/icons/hicolor/256x256/apps/com.morrowfen.kestrun.png)
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

file(READ ${prefix}/share/applications/com.morrowfen.kestrun.desktop entry)
foreach(line "Name=Kestrun" "Comment=Kestrun — prove your backups match their source" "Exec=kestrun"
             "Icon=com.morrowfen.kestrun" "StartupWMClass=Kestrun" "Type=Application")
  string(FIND "${entry}" "\n${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks the line ${line}:\n${entry}")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
