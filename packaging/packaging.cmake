# The Debian package, made by CPack's DEB generator (cpack -G DEB in the build folder, or ./package):
# everything the install rules install, under /usr, with the dependencies dpkg-shlibdeps reads off the
# programs and the format modules.
#
# One package holds both programs: the converter needs no Qt, but the format modules, the help file and
# the settings are shared, and a second package would have to be kept in step with the first for a
# saving of some 30 MB of Qt that a desktop has anyway.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "varnhold-bmp-utility")
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Orvane <varnhold@orvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make pictures for the game Varnhold")
# One text (a CMake list would put ';' into the control file); CPack indents it and marks the blank line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "make pictures for the game Varnhold\n"
       "Turns any picture into the only form the game Varnhold accepts for its user pictures: a character "
       "portrait (124 x 125), a monster (300 x 300) or a piece of equipment (64 x 64), 8 bits per pixel on "
       "the game's 256-colour palette, as an uncompressed BMP file in the game's user-bitmap folder.\n"
       "\n"
       "It opens BMP, JPEG, PNG, WebP, GIF, TIFF, HEIC, HEIF and AVIF pictures. In the window, choose the "
       "kind, frame the part you want or shrink the whole picture, and save it; the game's folder is found "
       "in the Wine, Proton, Lutris, Bottles, PlayOnLinux or Heroic prefix the game runs in. The "
       "command-line converter, varnhold-bmp-convert, does the same for many files at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.orvane.example/varnhold/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps reads every ELF file of the package: the programs, and the format modules the programs
# load from /usr/lib/<triplet>/varnhold-bmp-utility (libspng, libheif and the others come from those).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
