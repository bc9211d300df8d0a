# fetch_pinned(): one file taken at build time from a package of a registry, at a pinned version,
# checked against its SHA-256 before anything uses it.
#
#   fetch_pinned(<name>
#     NPM_PACKAGE <package> VERSION <version>   # a package of the npm registry ...
#     | URL <url>                               # ... or any tarball or plain file (https, file)
#     [FILE <path>]                             # the file inside the package (npm: from its root)
#     SHA256 <hex>                              # of the file itself
#     [OUTPUT_VARIABLE <var>])                  # receives the path of the checked file
#
# The file lands in <build>/pinned/<name>/ and a target <name> makes it; give that target as
# DEPENDS to helper_data() to ship the file beside a helper. Offline builds set the cache variable
# <NAME>_FILE (upper case, e.g. FACE_MODEL_FILE) to a local copy of the file: it is checked against
# the same SHA-256 and the network is not used. HELPERS_NPM_REGISTRY names the registry.
#
# Run as a script (cmake -P), this file is the build step itself; fetch_pinned() sets it up.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # Build step. In: PINNED_NAME, PINNED_URL, PINNED_MEMBER (empty for a plain file), PINNED_SHA256,
  # PINNED_LOCAL (empty to download), PINNED_OVERRIDE (the cache variable's name), PINNED_OUTPUT.
  set(work "${PINNED_OUTPUT}.work")
  file(REMOVE_RECURSE "${work}" "${PINNED_OUTPUT}")
  file(MAKE_DIRECTORY "${work}")

  if(PINNED_LOCAL)
    if(NOT EXISTS "${PINNED_LOCAL}" OR IS_DIRECTORY "${PINNED_LOCAL}")
      message(FATAL_ERROR "${PINNED_NAME}: ${PINNED_OVERRIDE} names no file: ${PINNED_LOCAL}")
    endif()
    set(source "${PINNED_LOCAL}")
  else()
    set(download "${work}/download")
    file(DOWNLOAD "${PINNED_URL}" "${download}" STATUS status TLS_VERIFY ON INACTIVITY_TIMEOUT 60)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      list(GET status 1 reason)
      file(REMOVE_RECURSE "${work}")
      message(FATAL_ERROR "${PINNED_NAME}: could not download ${PINNED_URL}: ${reason}\n"
        "For a build without network, set ${PINNED_OVERRIDE} to a local copy of the file.")
    endif()
    if(PINNED_MEMBER)
      file(ARCHIVE_EXTRACT INPUT "${download}" DESTINATION "${work}/unpacked"
        PATTERNS "${PINNED_MEMBER}")
      set(source "${work}/unpacked/${PINNED_MEMBER}")
      if(NOT EXISTS "${source}")
        file(REMOVE_RECURSE "${work}")
        message(FATAL_ERROR "${PINNED_NAME}: ${PINNED_URL} holds no ${PINNED_MEMBER}")
      endif()
    else()
      set(source "${download}")
    endif()
  endif()

  file(SHA256 "${source}" actual)
  string(TOLOWER "${PINNED_SHA256}" expected)
  if(NOT actual STREQUAL expected)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${PINNED_NAME}: wrong SHA-256 for ${source}\n"
      "  expected ${expected}\n  actual   ${actual}")
  endif()
  # Checked first, then put in place whole: a failed or interrupted step leaves no file behind.
  file(COPY_FILE "${source}" "${work}/checked")
  file(RENAME "${work}/checked" "${PINNED_OUTPUT}")
  file(REMOVE_RECURSE "${work}")
  return()
endif()

set(HELPERS_NPM_REGISTRY "https://registry.npmjs.org" CACHE STRING
  "npm registry that pinned files are taken from")
set(_FETCH_PINNED_STEP "${CMAKE_CURRENT_LIST_FILE}")

function(fetch_pinned name)
  cmake_parse_arguments(F "" "NPM_PACKAGE;VERSION;URL;FILE;SHA256;OUTPUT_VARIABLE" "" ${ARGN})
  if(NOT F_SHA256 MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "fetch_pinned(${name}): SHA256 takes the file's SHA-256 in hexadecimal")
  endif()
  string(LENGTH "${F_SHA256}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "fetch_pinned(${name}): SHA256 takes the file's SHA-256 in hexadecimal")
  endif()

  if(F_NPM_PACKAGE)
    if(NOT F_VERSION OR NOT F_FILE OR F_URL)
      message(FATAL_ERROR "fetch_pinned(${name}): NPM_PACKAGE takes VERSION and FILE, and no URL")
    endif()
    # The registry's tarball: <registry>/<package>/-/<package without its scope>-<version>.tgz,
    # with every file of the package under "package/".
    string(REGEX REPLACE "^@[^/]+/" "" unscoped "${F_NPM_PACKAGE}")
    string(REGEX REPLACE "/+$" "" registry "${HELPERS_NPM_REGISTRY}")
    set(url "${registry}/${F_NPM_PACKAGE}/-/${unscoped}-${F_VERSION}.tgz")
    set(member "package/${F_FILE}")
    set(what "${F_NPM_PACKAGE}@${F_VERSION}")
  elseif(F_URL)
    set(url "${F_URL}")
    set(member "${F_FILE}")
    set(what "${F_URL}")
  else()
    message(FATAL_ERROR "fetch_pinned(${name}): give NPM_PACKAGE and VERSION, or URL")
  endif()

  if(member)
    cmake_path(GET member FILENAME file_name)
  else()
    string(REGEX REPLACE "[?#].*$" "" bare "${url}")
    cmake_path(GET bare FILENAME file_name)
  endif()

  string(TOUPPER "${name}_FILE" override)
  set(${override} "" CACHE FILEPATH
    "Local copy of the file ${name} (${file_name}) for builds without network; checked against its SHA-256")
  set(local "${${override}}")
  if(local)
    cmake_path(ABSOLUTE_PATH local BASE_DIRECTORY ${CMAKE_BINARY_DIR})
    if(NOT EXISTS "${local}" OR IS_DIRECTORY "${local}")
      message(FATAL_ERROR "${name}: ${override} names no file: ${local}")
    endif()
    set(comment "Checking ${name} (${local})")
  else()
    set(comment "Fetching ${name} (${what})")
  endif()

  set(output "${CMAKE_BINARY_DIR}/pinned/${name}/${file_name}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/pinned/${name}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND}
      "-DPINNED_NAME=${name}" "-DPINNED_URL=${url}" "-DPINNED_MEMBER=${member}"
      "-DPINNED_SHA256=${F_SHA256}" "-DPINNED_LOCAL=${local}" "-DPINNED_OVERRIDE=${override}"
      "-DPINNED_OUTPUT=${output}" -P "${_FETCH_PINNED_STEP}"
    DEPENDS "${_FETCH_PINNED_STEP}" ${local}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${name} DEPENDS "${output}")
  if(F_OUTPUT_VARIABLE)
    set(${F_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
endfunction()
