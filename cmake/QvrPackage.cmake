# The Debian package: `cpack -G DEB` in a build folder makes
# qvr-v2_<version>_amd64.deb, with the program in /usr/bin, its logo in /usr/share/qvr_v2,
# the desktop entry and the icons, and the dependencies dpkg-shlibdeps finds (Debian's Qt 6).

set(QVR_PACKAGE_NAME qvr-v2)

# The copyright file, the compressed changelog every Debian package carries, the manual page.
function(qvr_install_package_docs)
  set(docs ${CMAKE_BINARY_DIR}/package-docs)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${docs}/changelog @ONLY)
  # -n: no name or time stamp inside, so the same changelog gives the same bytes.
  add_custom_command(OUTPUT ${docs}/changelog.gz
    COMMAND gzip -9nkf ${docs}/changelog
    DEPENDS ${docs}/changelog
    VERBATIM)
  set(pages "")
  foreach(page qvr_v2.1 qvr-scan.1)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${page} ${docs}/${page} COPYONLY)
    add_custom_command(OUTPUT ${docs}/${page}.gz
      COMMAND gzip -9nkf ${docs}/${page}
      DEPENDS ${docs}/${page}
      VERBATIM)
    list(APPEND pages ${docs}/${page}.gz)
  endforeach()
  add_custom_target(qvr_package_docs ALL DEPENDS ${docs}/changelog.gz ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${QVR_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/copyright DESTINATION ${doc_dir})
  install(FILES ${docs}/changelog.gz DESTINATION ${doc_dir})
endfunction()

function(qvr_configure_package)
  set(CPACK_PACKAGE_NAME ${QVR_PACKAGE_NAME})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "The QVR v2 developers")
  set(CPACK_PACKAGE_CONTACT "The QVR v2 developers <qvr-v2@users.noreply.github.com>")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Debian's classic yara is the only scanner Debian has; the YARA-X yr is not in Debian.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS yara)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  # CPack indents the lines and turns the empty one into the paragraph mark itself.
  string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "threat hunting with YARA rules, a desktop front-end to YARA-X"
    "QVR v2 - Quarn Threat Hunter runs the YARA-X command-line scanner yr over"
    "one or more files and folders with a rule file or folder, shows each match"
    "at once in a colour-coded console, and writes a text and a JSON report."
    ""
    "The scanner yr is not in Debian: get it from"
    "https://github.com/VirusTotal/yara-x/releases and pick it in the window.")
  include(CPack)
endfunction()
