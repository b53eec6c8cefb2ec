# What `cmake --install` puts where, and the CPack archive of the build: on Linux a tar.gz with the
# program in bin/ and the README, the licence, the sample tileset and the Tiled project file in
# share/doc/qorvex/; on Windows a zip with qorvex.exe, README.txt and the rest beside it, as a
# Windows program is unpacked and run from its own folder.
include(GNUInstallDirs)

if(WIN32)
  set(QORVEX_PACKAGE_SYSTEM windows-x86_64)
  set(QORVEX_BIN_DIR .)
  set(QORVEX_DOC_DIR .)
  set(CPACK_GENERATOR ZIP)
else()
  set(QORVEX_PACKAGE_SYSTEM linux-x86_64)
  set(QORVEX_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(QORVEX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qorvex)
  set(CPACK_GENERATOR TGZ)
endif()

install(TARGETS qorvex RUNTIME DESTINATION ${QORVEX_BIN_DIR})

# The README: as it is on Linux; as README.txt with CR LF line ends on Windows, for Notepad.
if(WIN32)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/README.md QORVEX_README_TEXT)
  string(REPLACE "\n" "\r\n" QORVEX_README_TEXT "${QORVEX_README_TEXT}")
  file(WRITE ${CMAKE_BINARY_DIR}/package/README.txt "${QORVEX_README_TEXT}")
  install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION ${QORVEX_DOC_DIR})
else()
  install(FILES README.md DESTINATION ${QORVEX_DOC_DIR})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md)

# The licence, when the repository has one (LICENSE, LICENSE.txt, LICENSE.md or COPYING).
set(QORVEX_LICENSE_FILE "")
foreach(name LICENSE LICENSE.txt LICENSE.md COPYING)
  if(NOT QORVEX_LICENSE_FILE AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    set(QORVEX_LICENSE_FILE ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
endforeach()
if(QORVEX_LICENSE_FILE)
  if(WIN32)
    install(FILES ${QORVEX_LICENSE_FILE} DESTINATION ${QORVEX_DOC_DIR} RENAME LICENSE.txt)
  else()
    install(FILES ${QORVEX_LICENSE_FILE} DESTINATION ${QORVEX_DOC_DIR} RENAME LICENSE)
  endif()
else()
  message(STATUS "No licence file in the repository: the packages hold none")
endif()

# The Tiled project file of the levels, when the repository has one at its top.
file(GLOB QORVEX_TILED_PROJECTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.tiled-project)
if(QORVEX_TILED_PROJECTS)
  install(FILES ${QORVEX_TILED_PROJECTS} DESTINATION ${QORVEX_DOC_DIR})
endif()

# The sample tileset the README's first steps convert: made by the sample maker on the build host; a
# cross build is given the host build's file (QORVEX_SAMPLE_FILE), since its maker is a Windows program.
set(QORVEX_SAMPLE_FILE "" CACHE FILEPATH "The sample tileset the package holds (a cross build takes the host's)")
if(NOT CMAKE_CROSSCOMPILING)
  set(QORVEX_PACKAGED_SAMPLE ${CMAKE_BINARY_DIR}/package/sample/BLOCKS.003)
  add_custom_command(OUTPUT ${QORVEX_PACKAGED_SAMPLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/sample
    COMMAND qorvex_make_sample ${QORVEX_PACKAGED_SAMPLE}
    DEPENDS qorvex_make_sample)
  add_custom_target(qorvex_packaged_sample ALL DEPENDS ${QORVEX_PACKAGED_SAMPLE})
  install(FILES ${QORVEX_PACKAGED_SAMPLE} DESTINATION ${QORVEX_DOC_DIR}/sample)
elseif(QORVEX_SAMPLE_FILE)
  install(FILES ${QORVEX_SAMPLE_FILE} DESTINATION ${QORVEX_DOC_DIR}/sample)
endif()

set(CPACK_PACKAGE_NAME qorvex)
set(CPACK_PACKAGE_VENDOR "QORVEX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converter for the data files of a DOS platform game")
set(CPACK_PACKAGE_FILE_NAME qorvex-${PROJECT_VERSION}-${QORVEX_PACKAGE_SYSTEM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
