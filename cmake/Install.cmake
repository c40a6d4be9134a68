# Install rules and the Debian package of the host tools.
#   cmake --install build --prefix P
# gives P/bin (daemon, simulator, getprop, setprop, trace runner, tools),
# P/share/brenvod/python (the tools' package), P/share/brenvod/scenarios and
# P/share/doc/brenvod. The tools find the package and the scenarios relative
# to their own place, so the tree can be moved or unpacked anywhere.
include(GNUInstallDirs)

foreach(target brenvod brenvod-sim getprop setprop brenvod-trace)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(BRENVOD_TOOL_SCRIPTS brenvod-scenario brenvod-plot brenvod-replay brenvod-score
    brenvod-sweep brenvod-capture brenvod-demo)
list(TRANSFORM BRENVOD_TOOL_SCRIPTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tools/)
install(PROGRAMS ${BRENVOD_TOOL_SCRIPTS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tools/brenvod_tools
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brenvod/python
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
# The tools read the sensor's sample rate from the daemon's own header.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/common/sample_rate.h
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brenvod)
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/tools/ppg_to_trace.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brenvod/tools)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brenvod/scenarios
        FILES_MATCHING PATTERN "*.trace" PATTERN "*.truth.json" PATTERN "README.md")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB in the build directory (scripts/package-test.sh builds it,
# unpacks it with dpkg -x and runs the demo from there).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brenvod-host-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "brenvod sensor daemon on a simulated device, with its scenario, scoring, sweep, plot, replay and capture tools")
set(CPACK_PACKAGE_CONTACT "brenvod developers <brenvod@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3, python3-numpy, python3-matplotlib, libfuse3-3, libseccomp2, fuse3, bubblewrap")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "adb")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
