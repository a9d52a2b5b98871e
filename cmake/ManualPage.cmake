# yuvconv_install_manual_page(doc/NAME.S COMPONENT component): installs the
# manual page compressed as Debian wants it (gzip -9, no name or time stamp
# inside, so that the package is reproducible) into man/manS.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(yuvconv_install_manual_page page)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/${page} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${page} VERBATIM)
  add_custom_target(manual_page_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${arg_COMPONENT})
endfunction()
