# Install rules of the repository's shared libraries, one call per library:
#
#   brannock_install_library(<target> <framework>)
#
# gives <target> its version and SONAME (lib<target>.so.<major>), installs
# it, installs the headers of its public include folders under
# include/<framework>, makes the installed target Brannock::<target> carry
# that folder, and adds the library to brannock.pc. See
# docs/installing-a-library.md.
include(GNUInstallDirs)

function(brannock_install_library target framework)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${target}
    # Installed libraries find each other beside themselves.
    INSTALL_RPATH "$ORIGIN")

  # The include folders given to target_include_directories in the source
  # tree hold for the build only; the installed target points at its
  # framework's folder instead.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(build_folders)
  set(header_folders)
  foreach(folder IN LISTS folders)
    if(folder MATCHES "^\\$<")
      list(APPEND build_folders "${folder}")
      continue()
    endif()
    get_filename_component(absolute "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND build_folders "$<BUILD_INTERFACE:${absolute}>")
    list(APPEND header_folders "${absolute}")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
    ${build_folders} "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${framework}>")

  foreach(folder IN LISTS header_folders)
    install(DIRECTORY "${folder}/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${framework}"
            FILES_MATCHING PATTERN "*.h")
  endforeach()

  install(TARGETS ${target} EXPORT BrannockTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # brannock.pc names every library, the ones installed last first, so that
  # a library comes before those it uses.
  set_property(GLOBAL APPEND PROPERTY BRANNOCK_INSTALLED_FRAMEWORKS ${framework})
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_property(libraries GLOBAL PROPERTY BRANNOCK_INSTALLED_LIBRARIES)
    list(PREPEND libraries ${target})
    set_property(GLOBAL PROPERTY BRANNOCK_INSTALLED_LIBRARIES ${libraries})
  endif()
endfunction()

# Installs a command-line program beside the libraries' tree.
function(brannock_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# After every library: the package files that find them (BrannockConfig.cmake,
# its version file, the exported targets) and brannock.pc.
function(brannock_install_package)
  include(CMakePackageConfigHelpers)
  set(cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/Brannock")
  install(EXPORT BrannockTargets NAMESPACE Brannock:: DESTINATION ${cmake_dir})
  configure_package_config_file(
    "${PROJECT_SOURCE_DIR}/cmake/BrannockConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/BrannockConfig.cmake"
    INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/BrannockConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/BrannockConfig.cmake"
                "${PROJECT_BINARY_DIR}/BrannockConfigVersion.cmake"
          DESTINATION ${cmake_dir})

  get_property(frameworks GLOBAL PROPERTY BRANNOCK_INSTALLED_FRAMEWORKS)
  list(REMOVE_DUPLICATES frameworks)
  get_property(libraries GLOBAL PROPERTY BRANNOCK_INSTALLED_LIBRARIES)
  set(BRANNOCK_PC_CFLAGS "")
  foreach(framework IN LISTS frameworks)
    string(APPEND BRANNOCK_PC_CFLAGS " -I\${includedir}/${framework}")
  endforeach()
  set(BRANNOCK_PC_LIBS "")
  foreach(library IN LISTS libraries)
    string(APPEND BRANNOCK_PC_LIBS " -l${library}")
  endforeach()
  file(RELATIVE_PATH BRANNOCK_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" BRANNOCK_PC_PREFIX "${BRANNOCK_PC_PREFIX}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/brannock.pc.in" "${PROJECT_BINARY_DIR}/brannock.pc"
                 @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/brannock.pc"
          DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endfunction()
