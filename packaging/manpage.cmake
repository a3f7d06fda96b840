# Writes PAGE.gz: the manual page help2man makes from PROGRAM's --help and
# --version, with INCLUDE (the examples), compressed with gzip -9n (no name, no
# time stamp, so the same build gives the same bytes).
# The programs' help names the model they would load by default, which in the
# build tree is the model linked beside them (BUILD_PREFIX/share/...); the page
# names the installed one (INSTALLED_PREFIX/share/...).
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${SUMMARY} ${INCLUDE}
          --output=${PAGE} ${PROGRAM}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "help2man ${NAME} failed (${rc}): ${err}")
endif()
file(READ ${PAGE} text)
# help2man writes the program's path as run; the page is about the installed one.
get_filename_component(program_name ${PROGRAM} NAME)
string(REPLACE "${PROGRAM}" "${program_name}" text "${text}")
string(REPLACE "${BUILD_PREFIX}/share/" "${INSTALLED_PREFIX}/share/" text "${text}")
file(WRITE ${PAGE} "${text}")
execute_process(COMMAND ${GZIP} -9n -f ${PAGE} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "gzip ${PAGE} failed (${rc})")
endif()
