# Writes a header holding a script file as two string constants: the script itself, and the body
# of an async function that installs it and hands its `argsJson` parameter to it.
# Usage: cmake -DINPUT=<file.js> -DOUTPUT=<header> -P embed_script.cmake
file(READ "${INPUT}" script)
string(FIND "${script}" ")QVJS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; edit that file instead.
#pragma once

#include <string_view>

namespace quorvane::webdriver {

inline constexpr std::string_view kWebDriverAtoms = R\"QVJS(${script})QVJS\";

inline constexpr std::string_view kWebDriverAtomsCall = R\"QVJS(${script}
return await window.__QUORVANE_WEBDRIVER__.run(argsJson);
)QVJS\";

}  // namespace quorvane::webdriver
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
