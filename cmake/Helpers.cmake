# Installing the helpers. The application starts them; nobody types their names, so they go to a
# private folder under libexec, with the files a helper reads at run time beside it. Each helper's
# manual page goes to the ordinary section 1.
include(GNUInstallDirs)
set(HELPERS_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME}" CACHE STRING
  "Folder of the installed helpers and their run-time data, relative to the install prefix")

# install_helper(NAME): installs the helper program NAME (an executable target of the same name)
# and its manual page NAME.1 from the folder that defines it. Only the six helpers call this:
# test clients and benchmark drivers are never installed.
function(install_helper name)
  set(page ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "install_helper(${name}): every helper ships its manual page, ${page}")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${HELPERS_INSTALL_DIR})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# helper_data(NAME FILES file... [DEPENDS target...] [NO_INSTALL]): files that the program NAME
# reads at run time, found beside its executable (platform/data_path.hpp). Each file is copied next
# to the built executable whenever NAME is built, and installed next to the installed one, so the
# same relative lookup works in the build tree and after installation. A file made during the build
# (a fetched model) names the target that makes it under DEPENDS. File names are shared by all the
# programs of a build folder, so a helper's data files carry names of their own.
function(helper_data name)
  cmake_parse_arguments(D "NO_INSTALL" "" "FILES;DEPENDS" ${ARGN})
  set(copies)
  foreach(file IN LISTS D_FILES)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET file FILENAME base)
    set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${base})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${copy}
      DEPENDS ${file} ${D_DEPENDS}
      COMMENT "Placing ${base} beside ${name}"
      VERBATIM)
    list(APPEND copies ${copy})
    if(NOT D_NO_INSTALL)
      install(FILES ${file} DESTINATION ${HELPERS_INSTALL_DIR})
    endif()
  endforeach()
  string(REPLACE "-" "_" data_target "${name}_data")
  add_custom_target(${data_target} DEPENDS ${copies})
  if(D_DEPENDS)
    add_dependencies(${data_target} ${D_DEPENDS})
  endif()
  add_dependencies(${name} ${data_target})
endfunction()
