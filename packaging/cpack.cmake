# CPack's set-up, run at the end of the top-level directory (see
# packaging/CMakeLists.txt): one Debian package per install component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirel-control)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_CONTACT "Ostrel control software <control-software@ostrel.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELIC_PACKAGE_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PRE_BUILD_SCRIPTS ${VELIC_PACKAGING_DIR}/conffiles.cmake)
set(CPACK_COMPONENTS_ALL ${VELIC_PACKAGE_COMPONENTS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on other packages come from the binaries (dpkg-shlibdeps);
# the library's own shlibs file lets others depend on it in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The programs need the library of this very build: dpkg-shlibdeps finds it
# in the library's package being made beside them, and the dependency on
# that package is the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/sdk${VELIC_PACKAGE_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

foreach(component ${VELIC_PACKAGE_COMPONENTS})
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${VELIC_PACKAGE_${component}})
endforeach()

set(CPACK_DEBIAN_SDK_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SDK_PACKAGE_CONTROL_EXTRA ${VELIC_PACKAGING_DIR}/sdk/triggers)
set(CPACK_DEBIAN_SDK_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SDK_DESCRIPTION
"library for the femtosecond fibre laser unit
velic-sdk talks to a compact femtosecond fibre laser unit over Ethernet
(a command and a monitoring line) or a serial line in the unit's text
protocol, through a flat C interface (functions d_*). It models the unit from
an XML description, queues requests per unit on its own event loop, keeps
subscribed parameters current and finds units on the local network.
.
This package holds the shared library and the product's model description.")

set(CPACK_DEBIAN_SDK-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_SDK-DEV_DEPENDS sdk)
set(CPACK_COMPONENT_SDK-DEV_DESCRIPTION
"library for the femtosecond fibre laser unit - development files
velic-sdk talks to a compact femtosecond fibre laser unit over Ethernet or a
serial line through a flat C interface (functions d_*).
.
This package holds the header velic.h, the CMake package (find_package
velic-sdk, target velic::sdk), the pkg-config file velic-sdk.pc and example
programs in C.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS python3)
set(CPACK_COMPONENT_PYTHON_DEPENDS sdk)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
"Python 3 interface to the femtosecond fibre laser unit
The module velic reads and writes the parameters of a compact femtosecond
fibre laser unit and runs its commands, over Ethernet or a serial line,
through the velic-sdk library.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOLS_DEPENDS sdk)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"command-line tools for the femtosecond fibre laser unit
velic reads and writes the parameters of a compact femtosecond fibre laser
unit, runs its commands, watches values and finds units on the local
network, for service technicians and scripts (with bash completion).
velic-virtual-unit plays such a unit on the local machine, for trying things
out and for tests. Where built, velic-bridge publishes a unit's values to an
MQTT broker (a systemd service, not enabled by default).")

set(CPACK_DEBIAN_GUI_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_GUI_DEPENDS sdk)
# Firmware updates run mspdebug; everything else works without it.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS mspdebug)
set(CPACK_COMPONENT_GUI_DESCRIPTION
"control station for the femtosecond fibre laser unit
control-gui is the desktop program operators and service technicians use to
run a compact femtosecond fibre laser unit over Ethernet or a serial line: it
shows the unit's state, switches emission, changes the laser's settings, runs
the unit's commands, raises the GUI user level for service work, collects a
service report and replaces the unit's firmware through mspdebug.")

include(CPack)
