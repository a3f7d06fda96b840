# Writes PAGE.gz: the manual page help2man makes from PROGRAM's --help and
# --version, with INCLUDE (the examples), compressed with gzip -9n (no name, no
# time stamp). The version is the project's (each program's --version is
# checked by the packaging tests).
# The programs' help names the model they load by default, found relative to
# the program (../share/velic-sdk/device.xml). So that the page names the
# installed one and no path of the build tree, help2man runs a copy of the
# program in a short scratch tree laid out as installed, whose prefix is then
# replaced by INSTALLED_PREFIX (the help wraps long lines, so the scratch path
# is kept short and free of characters help2man escapes).
string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz tag)
set(stage /tmp/h2m${tag})
get_filename_component(program_name ${PROGRAM} NAME)
file(MAKE_DIRECTORY ${stage}/usr/bin ${stage}/usr/share/velic-sdk)
file(COPY ${PROGRAM} DESTINATION ${stage}/usr/bin)
file(CREATE_LINK ${MODEL} ${stage}/usr/share/velic-sdk/device.xml SYMBOLIC)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${SUMMARY} ${INCLUDE}
          --version-string=${VERSION}
          --output=${PAGE} ${stage}/usr/bin/${program_name}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
file(REMOVE_RECURSE ${stage})
if(rc)
  message(FATAL_ERROR "help2man ${program_name} failed (${rc}): ${err}")
endif()
file(READ ${PAGE} text)
string(REPLACE "${stage}/usr/bin/${program_name}" "${program_name}" text "${text}")
string(REPLACE "${stage}/usr/" "${INSTALLED_PREFIX}/" text "${text}")
file(WRITE ${PAGE} "${text}")
execute_process(COMMAND ${GZIP} -9n -f ${PAGE} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "gzip ${PAGE} failed (${rc})")
endif()
