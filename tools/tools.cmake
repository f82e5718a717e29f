# The generator of the bitmaps, cursor and icon in res/. It is built with everything else so that the
# resource tests can check the committed files against a fresh run.
add_executable(varnhold-asset-generator
  ${CMAKE_CURRENT_LIST_DIR}/asset_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_portrait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_monster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_equipment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_logo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_pointer_icon.cpp)
# No fused multiply-add: the pictures must come out the same bytes on every machine and build type.
target_compile_options(varnhold-asset-generator PRIVATE -ffp-contract=off)

# The program icon as PNG pictures at the icon theme's sizes, for installing (app/desktop/desktop.cmake).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARNHOLD_ICON_PNG_LIB REQUIRED IMPORTED_TARGET spng)
add_executable(varnhold-icon-to-png ${CMAKE_CURRENT_LIST_DIR}/icon_to_png.cpp)
target_link_libraries(varnhold-icon-to-png PRIVATE varnhold_gdi PkgConfig::VARNHOLD_ICON_PNG_LIB)

# The main window's screenshot for the AppStream metadata, taken on the offscreen window system at build
# time (app/desktop/desktop.cmake runs it).
if(TARGET varnhold_app_dialog)
  add_library(varnhold_window_screenshot_scene STATIC ${CMAKE_CURRENT_LIST_DIR}/window_screenshot_scene.cpp)
  target_link_libraries(varnhold_window_screenshot_scene PUBLIC varnhold_app_dialog)
  add_executable(varnhold-window-screenshot ${CMAKE_CURRENT_LIST_DIR}/window_screenshot.cpp)
  target_link_libraries(varnhold-window-screenshot PRIVATE varnhold_window_screenshot_scene)
endif()
