# Run by CPack once the components are staged, before the packages are made
# (CPACK_PRE_BUILD_SCRIPTS): a file a package puts below /etc belongs to the
# administrator, so it is listed in the package's conffiles and an upgrade
# keeps their edits (velic-bridge's configuration, where it is installed).
foreach(component ${CPACK_COMPONENTS_ALL})
  set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  file(GLOB_RECURSE etc_files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/etc/*")
  if(NOT etc_files)
    continue()
  endif()
  list(SORT etc_files)
  set(text "")
  foreach(f ${etc_files})
    string(APPEND text "/${f}\n")
  endforeach()
  set(conffiles "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/conffiles/${component}/conffiles")
  file(WRITE "${conffiles}" "${text}")
  string(TOUPPER ${component} c)
  list(APPEND CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA "${conffiles}")
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  message(STATUS "conffiles of ${component}: ${etc_files}")
endforeach()
