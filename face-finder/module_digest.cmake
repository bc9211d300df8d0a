# Build step: writes the detector module's SHA-256 as a C++ definition.
#   cmake -DMODULE=<module file> -DOUTPUT=<source file> -P module_digest.cmake
file(SHA256 "${MODULE}" digest)
set(text "// Made by the build: the SHA-256 of the detector module built with this program.\n\
#include \"face-finder/detector_module.hpp\"\n\
const char* const facefinder::kDetectorModuleSha256 = \"${digest}\";\n")
# Rewritten only when it changes, so that the program is not linked again for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
