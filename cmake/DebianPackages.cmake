# Debian packages, split as Debian splits a tool from its library:
#   cd build && cpack -G DEB
# gives yuvconv, libyuvconv1 and libyuvconv-dev, one for each install
# component. Each carries the copyright file and the changelog in
# /usr/share/doc/<package>/; binaries are stripped.

set(YUVCONV_PACKAGE_MAINTAINER "yuvconv developers <yuvconv@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")

# The changelog's latest entry names the version that is packaged.
file(STRINGS packaging/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^yuvconv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with version "
                      "${PROJECT_VERSION}: ${changelog_top}")
endif()
set(changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})

set(YUVCONV_PACKAGES yuvconv libyuvconv1 libyuvconv-dev)
if(YUVCONV_PYTHON_BUILT)
  list(APPEND YUVCONV_PACKAGES python3-yuvconv)
endif()
foreach(package IN LISTS YUVCONV_PACKAGES)
  # Only when packaging asks for the component by name: a plain
  # cmake --install leaves share/doc alone.
  install(FILES packaging/debian/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${package} EXCLUDE_FROM_ALL)
endforeach()
# The examples, where Debian puts them: with the programs, which every
# example uses.
install(FILES examples/colours.txt DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/yuvconv/examples
        COMPONENT yuvconv EXCLUDE_FROM_ALL)
install(DIRECTORY examples/systemverilog
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/yuvconv/examples
        COMPONENT yuvconv EXCLUDE_FROM_ALL
        FILES_MATCHING PATTERN "*.sv" PATTERN "*.md" PATTERN "*.sh" PATTERN obj_dir EXCLUDE)

set(CPACK_PACKAGE_NAME yuvconv)
set(CPACK_PACKAGE_VENDOR "yuvconv developers")
set(CPACK_PACKAGE_CONTACT "${YUVCONV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description below begins with its own summary line. CPackDeb
# would put the project's summary before it, unless that is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${YUVCONV_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE yuvconv)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Control files mode 0644 whatever the umask of the checkout that holds them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the program's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_YUVCONV_PACKAGE_NAME yuvconv)
set(CPACK_DEBIAN_YUVCONV_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_YUVCONV_DESCRIPTION
"convert RGB colour lists to BT.601 studio-range YUV
yuvconv reads a text list of 8-bit RGB colours, one to a line, and writes
the same list as ITU-R BT.601 studio-range YUV, computed in integer fixed
point with 9 fractional bits, exact to the last bit. The lists serve as
stimulus and expected values for video hardware testbenches, which load them
with $readmemh. yuvconv-check compares a testbench's results, as yuvconv or
$writememh writes them, with the values a list asks for, and explains each
mismatch. yuvconv-gen writes stimulus lists (every triple, the corners of the
arithmetic, random triples, ramps) and reports which coverage bins of the
arithmetic a stimulus hits.")

set(CPACK_DEBIAN_LIBYUVCONV1_PACKAGE_NAME libyuvconv1)
set(CPACK_DEBIAN_LIBYUVCONV1_PACKAGE_SECTION libs)
# The library's control files are written here, not by CPack, which would
# call ldconfig from maintainer scripts where Debian wants the ldconfig
# trigger. So CPack does not look at this package's shared objects at all, and
# its dependency, which dpkg-shlibdeps gives as below (the packaging test
# checks that it still does), is written here too.
set(CPACK_DEBIAN_LIBYUVCONV1_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBYUVCONV1_PACKAGE_DEPENDS "libc6 (>= 2.2.5)")
set(YUVCONV_SONAME libyuvconv.so.${PROJECT_VERSION_MAJOR})
configure_file(packaging/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
configure_file(packaging/debian/symbols.in ${PROJECT_BINARY_DIR}/debian/symbols @ONLY)
set(CPACK_DEBIAN_LIBYUVCONV1_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/shlibs
    ${PROJECT_BINARY_DIR}/debian/symbols ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_LIBYUVCONV1_DESCRIPTION
"BT.601 RGB to YUV fixed-point golden model - shared library
The C interface of yuvconv's conversion unit: Y, U and V of ITU-R BT.601
studio range from 8-bit R, G and B, in 9-bit fixed point, the same to the
last bit as the yuvconv program. Simulators load it for SystemVerilog
testbenches that call the model through DPI-C.")

set(CPACK_DEBIAN_LIBYUVCONV-DEV_PACKAGE_NAME libyuvconv-dev)
set(CPACK_DEBIAN_LIBYUVCONV-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_LIBYUVCONV-DEV_DEPENDS libyuvconv1)
set(CPACK_DEBIAN_LIBYUVCONV-DEV_DESCRIPTION
"BT.601 RGB to YUV fixed-point golden model - development files
The headers, static libraries and link to the shared library of yuvconv's
conversion unit (C and C++), with its CMake package, its pkg-config file and
the SystemVerilog package yuvconv_pkg, which imports the model into
testbenches through DPI-C.")

# The Python module, for the Python it was built for: its extension's name
# carries that Python's version, so the package depends on that version alone.
set(CPACK_DEBIAN_PYTHON3-YUVCONV_PACKAGE_NAME python3-yuvconv)
set(CPACK_DEBIAN_PYTHON3-YUVCONV_PACKAGE_SECTION python)
if(YUVCONV_PYTHON_BUILT)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\1" python_major ${YUVCONV_PYTHON_VERSION})
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" python_minor ${YUVCONV_PYTHON_VERSION})
  math(EXPR python_next_minor "${python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON3-YUVCONV_PACKAGE_DEPENDS "python3 (>= ${YUVCONV_PYTHON_VERSION}~), \
python3 (<< ${python_major}.${python_next_minor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PYTHON3-YUVCONV_DESCRIPTION
"BT.601 RGB to YUV fixed-point golden model - Python 3 module
The yuvconv module: Y, U and V of ITU-R BT.601 studio range from 8-bit R, G
and B, in 9-bit fixed point, the same to the last bit as the yuvconv program,
on ints and on NumPy arrays of any shape, for Python testbenches and image
pipelines.")

include(CPack)
