# The Debian package: tools/build-package, which configures a build directory
# with Debian's hardening flags and a fixed SOURCE_DATE_EPOCH, then runs
# `cpack -G DEB` there. Beside s2slot_<version>_<arch>.deb it leaves the
# program's debug symbols, s2slot.debug, which the stripped program names in
# its debug link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME s2slot)
set(CPACK_PACKAGE_VENDOR "the s2slot authors")
# The project's own address, not a person's: it names the project as the maintainer.
set(CPACK_PACKAGE_CONTACT "s2slot authors <s2slot@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install passed-on SIEDLER2 savegames into the game's save slots")
set(CPACK_PACKAGE_DESCRIPTION
    "s2slot is a full-screen, keyboard-driven terminal program for the save
directory of the DOS game SIEDLER2. It lists the savegames that other players
passed on (sets of seven .das files) beside the game's eleven save slots and
copies a chosen savegame into a chosen slot, for one or for two players,
keeping the slot's previous files as .bak backups and entering the title
into the game's slot directory dir.dat. It can also renumber the slots.

An installation runs under a journal, s2slot.jnl, so that a crash or a power
cut in the middle is put right at the next start; a lock file, s2slot.lck,
keeps a second s2slot out of the same directory.

It needs a terminal of at least 80x24 characters with UTF-8. It speaks
German, the game's language, by default and English where the user's
messages are English.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps derives Depends from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The staging script below strips the program after keeping its debug
# symbols, so CPack strips nothing itself. (CPack's own -dbgsym package lists
# build paths in its md5sums and carries no copyright file: lintian refuses it.)
set(CPACK_STRIP_FILES OFF)

# What Debian wants in the package beyond the install tree, made in CPack's
# staging tree before the package is built from it: the manual pages
# compressed, the licence as a machine-readable copyright file, a changelog
# of this version, the program stripped as Debian strips (its debug symbols
# kept in the build directory), and every file's time set to
# SOURCE_DATE_EPOCH so that two builds give the same bytes.
set(s2slot_debian_staging ${CMAKE_BINARY_DIR}/CPackDebianStaging.cmake)
file(CONFIGURE OUTPUT ${s2slot_debian_staging} @ONLY CONTENT [=[
cmake_policy(SET CMP0007 NEW)
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/@PROJECT_NAME@")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "s2slot: set SOURCE_DATE_EPOCH (tools/build-package takes the last commit's time)")
endif()

# gzip -n leaves the name and time out of the header.
# The translated pages lie one folder deeper, under their language.
file(GLOB pages LIST_DIRECTORIES false "${usr}/@CMAKE_INSTALL_MANDIR@/man*/*.[1-9]"
     "${usr}/@CMAKE_INSTALL_MANDIR@/*/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The installed LICENSE becomes the copyright file in Debian's
# machine-readable format; "Expat" is Debian's name for the MIT licence.
file(STRINGS "${doc}/LICENSE" holder REGEX "^Copyright \\(c\\) ")
string(REPLACE "Copyright (c) " "" holder "${holder}")
file(STRINGS "${doc}/LICENSE" licence)
file(REMOVE "${doc}/LICENSE")
list(FILTER licence EXCLUDE REGEX "^(MIT License|Copyright .*)$")
set(body "")
foreach(line IN LISTS licence)
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" body "${body}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: ${holder}
License: Expat
${body}")

# A native package's changelog is changelog.gz; one entry for this version,
# dated by SOURCE_DATE_EPOCH (string(TIMESTAMP) reads it).
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
"@PROJECT_NAME@ (@PROJECT_VERSION@) unstable; urgency=medium

  * s2slot @PROJECT_VERSION@.

 -- @CPACK_PACKAGE_CONTACT@  ${date}
")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
# Files written here would otherwise take the builder's umask.
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The symbols go to <name>.debug in the build directory; then the program is
# stripped with the options of Debian's dh_strip (the compiler's version
# strings in .comment serve no one at run time) and names that file.
file(GLOB programs LIST_DIRECTORIES false "${usr}/@CMAKE_INSTALL_BINDIR@/*")
foreach(program IN LISTS programs)
  get_filename_component(name "${program}" NAME)
  set(symbols "@CMAKE_BINARY_DIR@/${name}.debug")
  execute_process(COMMAND objcopy --only-keep-debug "${program}" "${symbols}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND objcopy --add-gnu-debuglink=${name}.debug "${program}"
                  WORKING_DIRECTORY "@CMAKE_BINARY_DIR@" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND touch --date=@$ENV{SOURCE_DATE_EPOCH} "${symbols}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB_RECURSE everything LIST_DIRECTORIES true "${root}/*")
foreach(path IN LISTS everything)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${everything} COMMAND_ERROR_IS_FATAL ANY)
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${s2slot_debian_staging})

include(CPack)
