# Installs into a scratch prefix and checks that every file lands where desktops look for it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f
    bin/quorvane
    share/applications/com.quorvane.desktop.desktop
    share/icons/hicolor/32x32/apps/com.quorvane.desktop.png
    share/icons/hicolor/128x128/apps/com.quorvane.desktop.png
    share/icons/hicolor/256x256/apps/com.quorvane.desktop.png)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/com.quorvane.desktop.desktop entry)
foreach(line "Name=Quorvane" "Exec=quorvane" "Icon=com.quorvane.desktop" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
