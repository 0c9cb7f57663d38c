# Writes OUTPUT, a header with the version and, in a git checkout, what
# `git describe` says of it; the file is touched only when that changes, so
# that a build after a commit rebuilds one file.
#   cmake -DVERSION=0.9.0 -DSOURCE_DIR=... -DOUTPUT=... -P version.cmake
set(text "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --tags --always --dirty
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND described)
    set(text "${VERSION} (${described})")
  endif()
endif()
set(content "// Made by cmake/version.cmake.\n#pragma once\n#define CUBE_VERSION_TEXT \"${text}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" before)
endif()
if(NOT content STREQUAL before)
  file(WRITE "${OUTPUT}" "${content}")
endif()
