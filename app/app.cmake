# The converter's own code: its options, the game's folder and settings, the batches and the frame's
# picture. It links only the plain libraries (the picture model with the pixel core, the formats and
# the operating system's seam; the settings store, the Wine prefixes, the base types), never the
# framework, the graphics device, the shell or Qt: tests/build checks what the converter links.
add_library(varnhold_converter_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/batch_runner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frame_job.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frame_region.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/game_folder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/image_steps.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_profile.cpp)
target_link_libraries(varnhold_converter_core PUBLIC varnhold_picture varnhold_registry varnhold_wine
                      varnhold_platform_base)
# The version as the programs show it, from the project's: 2.0.0 shows as "2.00".
target_compile_definitions(varnhold_converter_core PUBLIC VARNHOLD_VERSION_TEXT="${VARNHOLD_VERSION_TEXT}")

# What only the window uses beside the converter's code (no Qt): the crop frame, the web link, the
# picture's view and the image steps over the window's palette and image types.
add_library(varnhold_app_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/crop_frame.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/image_steps_window.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/open_url.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_view.cpp)
target_link_libraries(varnhold_app_core PUBLIC varnhold_converter_core varnhold_image varnhold_shell)

add_executable(varnhold-bmp-convert ${CMAKE_CURRENT_SOURCE_DIR}/convert_main.cpp)
target_link_libraries(varnhold-bmp-convert PRIVATE varnhold_converter_core)
# The C++ library linked in: a run is often a single picture, and its start-up then counts.
target_link_options(varnhold-bmp-convert PRIVATE -static-libstdc++ -static-libgcc)

# The dialog program, on the window system.
if(TARGET varnhold_qt)
  add_library(varnhold_app_dialog STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_utility_app.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_utility_dlg.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_utility_commands.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_utility_mouse.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/about_dlg.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/game_folder_dlg.cpp)
  target_link_libraries(varnhold_app_dialog PUBLIC varnhold_app_core varnhold_qt)

  add_executable(varnhold-bmp-utility ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(varnhold-bmp-utility PRIVATE varnhold_app_dialog)
  # The help file sits beside the program, named after it with ".HLP"; copied again whenever it changes.
  set(varnhold_help_copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/varnhold-bmp-utility.HLP)
  add_custom_command(OUTPUT ${varnhold_help_copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/help/varnhold-bmp-utility.HLP
            ${varnhold_help_copy}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/help/varnhold-bmp-utility.HLP)
  add_custom_target(varnhold_help_file ALL DEPENDS ${varnhold_help_copy})
endif()

# Installing, as Linux desktop programs do: both programs, the help file where the dialog program looks
# for it when there is none beside it (share/varnhold-bmp-utility/), and what the desktop finds the
# program by (app/desktop/desktop.cmake).
include(GNUInstallDirs)
install(TARGETS varnhold-bmp-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET varnhold-bmp-utility)
  install(TARGETS varnhold-bmp-utility RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/help/varnhold-bmp-utility.HLP
          DESTINATION ${CMAKE_INSTALL_DATADIR}/varnhold-bmp-utility)
  include(${CMAKE_CURRENT_SOURCE_DIR}/desktop/desktop.cmake)
endif()
