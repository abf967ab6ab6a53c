# Install rules of the repository's shared libraries, one call per library:
#
#   brannock_install_library(<target> <framework> [LOADED_BY_NAME])
#
# gives <target> its version and SONAME (lib<target>.so.<major>), installs
# it, installs the headers of its public include folders under
# include/brannock/<framework>, makes the installed target Brannock::<target>
# carry that folder, and adds the library to brannock.pc (unless
# LOADED_BY_NAME: the runtime loads it, clients never link it). See
# docs/installing-a-library.md.
include(GNUInstallDirs)

# A tree installed under a prefix of its own (cmake --install --prefix) finds
# its libraries through $ORIGIN; a system install (the Debian packages) sets
# no search path, as the libraries are in the system's library folder.
option(BRANNOCK_INSTALL_RPATH "Installed programs and libraries find the libraries through \$ORIGIN" ON)
# The folder, below the library folder, of the announcements of the
# libraries that the runtime loads by class name (VelComponentLibraries.cpp).
set(BRANNOCK_COMPONENTS_FOLDER brannock/components)

function(brannock_install_library target framework)
  cmake_parse_arguments(PARSE_ARGV 2 arg "LOADED_BY_NAME" "" "")
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${target})
  if(BRANNOCK_INSTALL_RPATH)
    # Installed libraries find each other beside themselves.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()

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
  if(NOT folders)
    set(folders)
  endif()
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
    ${build_folders} "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/brannock/${framework}>")

  # The API reference covers them (docs/api).
  set_property(GLOBAL APPEND PROPERTY BRANNOCK_HEADER_FOLDERS ${header_folders})
  foreach(folder IN LISTS header_folders)
    install(DIRECTORY "${folder}/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/brannock/${framework}"
            FILES_MATCHING PATTERN "*.h")
  endforeach()

  install(TARGETS ${target} EXPORT BrannockTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # brannock.pc names every library, the ones installed last first, so that
  # a library comes before those it uses.
  set_property(GLOBAL APPEND PROPERTY BRANNOCK_INSTALLED_FRAMEWORKS ${framework})
  if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT arg_LOADED_BY_NAME)
    get_property(libraries GLOBAL PROPERTY BRANNOCK_INSTALLED_LIBRARIES)
    list(PREPEND libraries ${target})
    set_property(GLOBAL PROPERTY BRANNOCK_INSTALLED_LIBRARIES ${libraries})
  endif()
endfunction()

# Installs a command-line program beside the libraries' tree.
function(brannock_install_program target)
  if(BRANNOCK_INSTALL_RPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Announces the components of <target>, a library that no program links,
# so that the runtime creates them by class name:
#
#   brannock_announce_components(<target> <class name>...)
#
# writes "<SONAME>.components", one class name a line, into the
# announcements' folder below the library's folder, in the build tree and in
# the installed tree alike.
function(brannock_announce_components target)
  set(content "# Components that the runtime may create by name from this library.\n")
  foreach(name IN LISTS ARGN)
    string(APPEND content "${name}\n")
  endforeach()
  set(file "$<TARGET_FILE_DIR:${target}>/${BRANNOCK_COMPONENTS_FOLDER}/$<TARGET_SONAME_FILE_NAME:${target}>.components")
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
  install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/${BRANNOCK_COMPONENTS_FOLDER}")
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
    string(APPEND BRANNOCK_PC_CFLAGS " -I\${includedir}/brannock/${framework}")
  endforeach()
  set(BRANNOCK_PC_LIBS "")
  foreach(library IN LISTS libraries)
    string(APPEND BRANNOCK_PC_LIBS " -l${library}")
  endforeach()
  # The prefix is the one the tree is installed under, known only when it
  # is installed (cmake --install --prefix may change it): brannock.pc is
  # written then, with plain paths.
  set(BRANNOCK_PC_PREFIX "@BRANNOCK_PC_PREFIX@")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/brannock.pc.in" "${PROJECT_BINARY_DIR}/brannock.pc.in"
                 @ONLY)
  install(CODE "
    set(BRANNOCK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/brannock.pc.in\" \"${PROJECT_BINARY_DIR}/brannock.pc\" @ONLY)")
  install(FILES "${PROJECT_BINARY_DIR}/brannock.pc"
          DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endfunction()
