# Turns a PEM bundle of root certificates into a C++ source that holds its bytes, so that the
# HTTP client carries a fixed root set and never reads the system's certificate store at run time.
#
#   cmake -DINPUT=<bundle.pem> -DOUTPUT=<file.cpp> -P ca_bundle_embed.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "root certificate bundle not found: ${INPUT}")
endif()
file(READ "${INPUT}" _pem)
string(FIND "${_pem}" "-----BEGIN CERTIFICATE-----" _first)
if(_first EQUAL -1)
  message(FATAL_ERROR "no certificate in ${INPUT}")
endif()

file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
# Sixteen bytes per line keeps the generated file readable and its lines short.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# (CMake's regular expressions have no {n} repetition, hence the spelled-out group.)
set(_line "")
foreach(_i RANGE 15)
  string(APPEND _line "0x[0-9a-f][0-9a-f],")
endforeach()
string(REGEX REPLACE "(${_line})" "\\1\n" _bytes "${_bytes}")

file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by ca_bundle_embed.cmake. Do not edit.
#include <cstddef>

namespace korvo::net::detail {

extern const unsigned char kCompiledRootPem[] = {
${_bytes}
};
extern const std::size_t kCompiledRootPemSize = ${_size};

}  // namespace korvo::net::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
