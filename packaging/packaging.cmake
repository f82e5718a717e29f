# The Debian package, made by CPack's DEB generator (cpack -G DEB in the build folder, or ./package).
