# What a Linux desktop finds the dialog program by: the desktop entry, the icon at the icon theme's sizes,
# the AppStream metadata and the screenshot it names. Included from app/app.cmake, with GNUInstallDirs.

set(VARNHOLD_APPSTREAM_ID "example.orvane.VarnholdBmpUtility")
set(VARNHOLD_HOMEPAGE_URL "https://www.orvane.example/varnhold/")
set(VARNHOLD_RELEASE_DATE "2026-12-25" CACHE STRING "The release date of this version, for the AppStream metadata")
# AppStream takes only a web address for a screenshot; a packager publishes the installed one there.
set(VARNHOLD_SCREENSHOT_URL "https://www.orvane.example/varnhold/screenshots/varnhold-bmp-utility.png"
    CACHE STRING "The web address the AppStream metadata gives for the main window's screenshot")

set(VARNHOLD_DESKTOP_FILE ${CMAKE_CURRENT_LIST_DIR}/varnhold-bmp-utility.desktop)
set(VARNHOLD_METAINFO_FILE ${CMAKE_CURRENT_BINARY_DIR}/desktop/${VARNHOLD_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/varnhold-bmp-utility.metainfo.xml.in ${VARNHOLD_METAINFO_FILE} @ONLY)

# The icon, written by tools/icon_to_png.cpp as <size>x<size>/apps/varnhold-bmp-utility.png.
set(VARNHOLD_ICON_SIZES 32 48 64 128)
set(VARNHOLD_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/desktop/icons)
set(VARNHOLD_ICON_FILES)
foreach(size ${VARNHOLD_ICON_SIZES})
  list(APPEND VARNHOLD_ICON_FILES ${VARNHOLD_ICON_DIR}/${size}x${size}/apps/varnhold-bmp-utility.png)
endforeach()
add_custom_command(OUTPUT ${VARNHOLD_ICON_FILES}
                   COMMAND varnhold-icon-to-png ${VARNHOLD_ICON_DIR}
                   DEPENDS varnhold-icon-to-png
                   COMMENT "Writing the program icon at the icon theme's sizes")
add_custom_target(varnhold_desktop_icons ALL DEPENDS ${VARNHOLD_ICON_FILES})

# The main window with a picture opened, on the offscreen window system (tools/window_screenshot.cpp).
set(VARNHOLD_SCREENSHOT_FILE ${CMAKE_CURRENT_BINARY_DIR}/desktop/screenshots/varnhold-bmp-utility.png)
add_custom_command(OUTPUT ${VARNHOLD_SCREENSHOT_FILE}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/desktop/screenshots
                   COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                           $<TARGET_FILE:varnhold-window-screenshot> ${VARNHOLD_SCREENSHOT_FILE}
                           ${CMAKE_CURRENT_BINARY_DIR}/desktop/screenshot-work
                   DEPENDS varnhold-window-screenshot
                   COMMENT "Taking the main window's screenshot")
add_custom_target(varnhold_window_screenshot ALL DEPENDS ${VARNHOLD_SCREENSHOT_FILE})

install(FILES ${VARNHOLD_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VARNHOLD_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${VARNHOLD_ICON_SIZES})
  install(FILES ${VARNHOLD_ICON_DIR}/${size}x${size}/apps/varnhold-bmp-utility.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VARNHOLD_SCREENSHOT_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/varnhold-bmp-utility/screenshots)
