# What `cmake --install` puts where (GNUInstallDirs): the libraries, the
# public headers under include/dsparadox/, the CMake package DsParadox (the
# targets DsParadox::platform, ::db, ::engine, ::dataset and the umbrella
# DsParadox::dsparadox), dsparadox.pc, and pdxtool (tools/pdxtool). The
# installer program, the tests and the benchmarks are not installed. Also
# the same targets exported from the build tree, and the Debian package
# (cpack).

include(CMakePackageConfigHelpers)

set(DS_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DsParadox)
get_property(DS_PUBLIC_LIBRARIES GLOBAL PROPERTY DS_PUBLIC_LIBRARIES)

install(TARGETS ${DS_PUBLIC_LIBRARIES} EXPORT DsParadoxTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
          NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries)

foreach(header IN LISTS DS_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dsparadox/${dir} COMPONENT development)
endforeach()

# A static library carries its private dependencies to the program that
# links it: ICU must then be found by the user too.
if(DS_USE_ICU AND NOT BUILD_SHARED_LIBS)
  set(DS_CONFIG_NEEDS_ICU ON)
else()
  set(DS_CONFIG_NEEDS_ICU OFF)
endif()

install(EXPORT DsParadoxTargets NAMESPACE DsParadox:: FILE DsParadoxTargets.cmake
  DESTINATION ${DS_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DsParadoxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/DsParadoxConfig.cmake
  INSTALL_DESTINATION ${DS_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DsParadoxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/DsParadoxConfig.cmake
              ${PROJECT_BINARY_DIR}/DsParadoxConfigVersion.cmake
  DESTINATION ${DS_CMAKE_PACKAGE_DIR} COMPONENT development)

# The build tree as a package of its own: a sibling project finds it with
# -DDsParadox_DIR=<this build folder>, without installing.
export(EXPORT DsParadoxTargets NAMESPACE DsParadox:: FILE ${PROJECT_BINARY_DIR}/DsParadoxTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DsParadoxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DsParadoxConfig.cmake
  INSTALL_DESTINATION ${PROJECT_BINARY_DIR}
  INSTALL_PREFIX ${PROJECT_BINARY_DIR})

# pkg-config. The prefix is found from the .pc file's own place, so that an
# install with `cmake --install --prefix` elsewhere still points right. A
# static build has no shared library to carry ICU: its users always link
# it, so it is required outright; a shared build needs it only when linked
# statically.
file(RELATIVE_PATH DS_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" DS_PC_TO_PREFIX "${DS_PC_TO_PREFIX}")
set(DS_PC_REQUIRES "")
set(DS_PC_REQUIRES_PRIVATE "")
if(DS_USE_ICU)
  if(BUILD_SHARED_LIBS)
    set(DS_PC_REQUIRES_PRIVATE "icu-uc icu-i18n")
  else()
    set(DS_PC_REQUIRES "icu-uc icu-i18n")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dsparadox.pc.in ${PROJECT_BINARY_DIR}/dsparadox.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dsparadox.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The Debian package: the libraries, the headers, the CMake and pkg-config
# files and pdxtool in one package. Its run-time dependencies are read from
# the binaries (dpkg-shlibdeps); a static build's package is a development
# package whose users link ICU themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dsparadox)
set(CPACK_PACKAGE_VENDOR "Marvenda")
set(CPACK_PACKAGE_CONTACT "Marvenda developers <dev@marvenda.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Paradox table engine and dataset layer, with pdxtool")
set(CPACK_PACKAGE_DESCRIPTION
  "A C++ library that reads and writes Paradox tables (levels 3 to 7) through\n"
  "table access functions and a dataset layer, with the command-line tool\n"
  "pdxtool to inspect, dump, create, load, export and check tables.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file that lets packages built against the libraries depend on
# this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
if(DS_CONFIG_NEEDS_ICU)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libicu-dev")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
