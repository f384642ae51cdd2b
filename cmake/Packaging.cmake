# The Debian package: `cpack -G DEB` in the build directory, or tools/build-package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME s2slot)
set(CPACK_PACKAGE_VENDOR "s2slot developers")
set(CPACK_PACKAGE_CONTACT "s2slot developers <s2slot@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install passed-on SIEDLER2 savegames into the game's save slots")
set(CPACK_PACKAGE_DESCRIPTION
    "s2slot is a full-screen, keyboard-driven terminal program for the save
directory of the DOS game SIEDLER2. It lists the savegames that other players
passed on (sets of seven .das files) beside the game's eleven save slots and
copies a chosen savegame into a chosen slot, for one or for two players,
keeping the slot's previous files as .bak backups and entering the title
into the game's slot directory dir.dat. It can also renumber the slots.

It needs a terminal of at least 80x25 characters with UTF-8; its screen
texts are German, as the game's are.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps derives Depends from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian ships manual pages compressed; the plain install tree keeps them as they are.
set(s2slot_compress_man_pages ${CMAKE_BINARY_DIR}/CPackCompressManPages.cmake)
file(CONFIGURE OUTPUT ${s2slot_compress_man_pages} @ONLY CONTENT [=[
# Runs in CPack's staging tree, before the package is made from it.
file(GLOB pages LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${s2slot_compress_man_pages})

include(CPack)
