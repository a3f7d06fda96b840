# Writes velic_version.h (d_version() and d_check_version() read it) into
# OUT_DIR from VERSION, which is the project's version: the top-level
# project() call is the only place where the number is written.
function(velic_sdk_version_header version out_dir)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${version}")
  if(NOT CMAKE_MATCH_0)
    message(FATAL_ERROR "velic-sdk: version '${version}' is not MAJOR.MINOR[.PATCH]")
  endif()
  set(VELIC_SDK_VERSION "${version}")
  set(VELIC_SDK_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(VELIC_SDK_VERSION_MINOR ${CMAKE_MATCH_2})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/velic_version.h.in ${out_dir}/velic_version.h @ONLY)
endfunction()
