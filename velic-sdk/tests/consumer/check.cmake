# Installs the SDK into a scratch prefix (not the default one) and consumes it
# the two ways a user would:
#  - velic-sdk/examples built on their own through find_package(velic-sdk),
#    run against the model installed with the SDK;
#  - consumer.c compiled through pkg-config, run against the installed library.
# Arguments: BUILD_DIR, EXAMPLES_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR,
# C_COMPILER, VERSION (the project's).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("installing the SDK" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component sdk)
run("installing the SDK's development files" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component sdk-dev)

# The library under its SONAME, and the model beside it.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
string(REGEX MATCH "^[0-9]+\\.([0-9]+)" _ "${VERSION}")
set(minor ${CMAKE_MATCH_1})
file(GLOB_RECURSE libs "${prefix}/lib*/libvelic-sdk.so.${major}")
if(NOT libs)
  message(FATAL_ERROR "no libvelic-sdk.so.${major} installed")
endif()
set(model "${prefix}/share/velic-sdk/device.xml")
if(NOT EXISTS "${model}")
  message(FATAL_ERROR "the product model is not installed as ${model}")
endif()

# find_package: the examples as a project of their own.
run("configuring the examples" ${CMAKE_COMMAND} -S "${EXAMPLES_DIR}" -B "${WORK_DIR}/examples" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}")
if(NOT out MATCHES "velic-sdk model: ${model}\n")
  message(FATAL_ERROR "the CMake package does not name the model ${model} in VELIC_SDK_MODEL:\n${out}")
endif()
run("building the examples" ${CMAKE_COMMAND} --build "${WORK_DIR}/examples")
run("velic-print-tree" "${WORK_DIR}/examples/velic-print-tree" "${model}")
if(NOT out MATCHES "velic-sdk ${VERSION}, model" OR NOT out MATCHES "laser:en +param +boolean")
  message(FATAL_ERROR "velic-print-tree printed:\n${out}")
endif()
# A missing model is reported at once, not as a failure further on.
execute_process(COMMAND "${WORK_DIR}/examples/velic-get-param" "${WORK_DIR}/missing.xml" 127.0.0.1 1 0 laser:en
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot load the model .*missing.xml \\(error -17\\)")
  message(FATAL_ERROR "velic-get-param with a missing model: status ${rc}, ${err}")
endif()

# pkg-config: the .pc file names the prefix it was installed to.
file(GLOB_RECURSE pc "${prefix}/velic-sdk.pc")
if(NOT pc)
  message(FATAL_ERROR "no velic-sdk.pc installed")
endif()
get_filename_component(pc_dir "${pc}" DIRECTORY)
file(READ "${pc}" text)
string(FIND "${text}" "prefix=${prefix}\n" at_prefix)
string(FIND "${text}" "Version: ${VERSION}\n" at_version)
if(at_prefix EQUAL -1 OR at_version EQUAL -1)
  message(FATAL_ERROR "velic-sdk.pc does not describe ${prefix}, version ${VERSION}:\n${text}")
endif()
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run("pkg-config" ${PKG_CONFIG} --cflags --libs velic-sdk)
separate_arguments(flags UNIX_COMMAND "${out}")
run("pkg-config --variable=libdir" ${PKG_CONFIG} --variable=libdir velic-sdk)
string(STRIP "${out}" libdir)
run("pkg-config --variable=modeldir" ${PKG_CONFIG} --variable=modeldir velic-sdk)
string(STRIP "${out}" modeldir)
run("pkg-config --variable=model" ${PKG_CONFIG} --variable=model velic-sdk)
string(STRIP "${out}" model_pc)
if(NOT modeldir STREQUAL "${prefix}/share/velic-sdk" OR NOT model_pc STREQUAL "${model}")
  message(FATAL_ERROR "velic-sdk.pc names the model folder '${modeldir}' and the model '${model_pc}'")
endif()
run("compiling the pkg-config consumer" ${C_COMPILER} -std=c99 -Wall -Werror "${CONSUMER_DIR}/consumer.c"
  -DEXPECTED_VERSION="${VERSION}" -DEXPECTED_MAJOR=${major} -DEXPECTED_MINOR=${minor}
  ${flags} "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/consumer")
run("the pkg-config consumer" "${WORK_DIR}/consumer")
message(STATUS "installed SDK consumed: ${out}")
