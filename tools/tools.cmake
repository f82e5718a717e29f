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

# The program icon as an XPM picture, for installing into the desktop's icon theme.
add_executable(varnhold-icon-to-xpm ${CMAKE_CURRENT_LIST_DIR}/icon_to_xpm.cpp)
target_link_libraries(varnhold-icon-to-xpm PRIVATE varnhold_gdi)
