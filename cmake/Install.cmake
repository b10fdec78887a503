# What `cmake --install` puts where (GNUInstallDirs), by component; each installs only when all
# of it was built:
#   module  the module library in the modules' folder (DENDREL_MODULE_DIR), the standalone program
#   host    ombrix-host
#   lv2     the LV2 bundle (DENDREL_LV2_DIR, see lv2/)
#   dev     the framework for other modules: its headers, static libraries and the CMake package
#           OmbrixFramework (find_package(OmbrixFramework) gives Ombrix::Sound, Ombrix::Plugin,
#           Ombrix::PluginGUI and Ombrix::Widgets)
# Each component installs whole or not at all (cmake/InstallWhole.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/InstallWhole.cmake)
set(DENDREL_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/ombrix" CACHE STRING
    "Folder the module library is installed into")

dendrel_install_whole(module dendrel_plugin dendrel)
install(TARGETS dendrel_plugin LIBRARY DESTINATION ${DENDREL_MODULE_DIR} COMPONENT module)
install(TARGETS dendrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT module)
if(DENDREL_BUILD_HOST)
    dendrel_install_whole(host ombrix-host)
    install(TARGETS ombrix-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
endif()
if(DENDREL_BUILD_LV2)
    # The bundle folder holds the descriptions and presets as configure put them there, and the
    # two binaries once built: the plugin and its editor.
    dendrel_install_whole(lv2 dendrel_lv2 dendrel_lv2_ui)
    install(DIRECTORY ${DENDREL_LV2_BUNDLE} DESTINATION ${DENDREL_LV2_DIR} COMPONENT lv2)
endif()

# The libraries are static and end up inside other modules' loadable libraries, so they stay
# position independent whatever the project's default. The toolkit-free targets and the FLTK ones
# are two export sets, so a module without an editor needs no FLTK.
set(framework_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OmbrixFramework)
set(framework_targets ombrix_sound ombrix_plugin)
set(framework_gui_targets ombrix_widgets ombrix_plugin_gui)
set_target_properties(${framework_targets} ${framework_gui_targets} PROPERTIES
    POSITION_INDEPENDENT_CODE ON)
set_target_properties(ombrix_sound PROPERTIES EXPORT_NAME Sound)
set_target_properties(ombrix_plugin PROPERTIES EXPORT_NAME Plugin)
set_target_properties(ombrix_plugin_gui PROPERTIES EXPORT_NAME PluginGUI)
set_target_properties(ombrix_widgets PROPERTIES EXPORT_NAME Widgets)
dendrel_install_whole(dev ${framework_targets} ${framework_gui_targets})
install(TARGETS ${framework_targets} EXPORT OmbrixFramework
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS ${framework_gui_targets} EXPORT OmbrixFrameworkGUI
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# Each library's public headers (see cmake/IncludeInterface.cmake), named from the root as in the
# build: include/ombrix/framework/OmbrixPlugin.h.
foreach(target ${framework_targets} ${framework_gui_targets})
    get_target_property(headers ${target} DENDREL_PUBLIC_HEADERS)
    get_target_property(prefix ${target} DENDREL_HEADER_PREFIX)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ombrix/${prefix} COMPONENT dev)
    target_include_directories(${target} INTERFACE
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ombrix>)
endforeach()
install(EXPORT OmbrixFramework NAMESPACE Ombrix:: FILE OmbrixFrameworkTargets.cmake
    DESTINATION ${framework_dir} COMPONENT dev)
install(EXPORT OmbrixFrameworkGUI NAMESPACE Ombrix:: FILE OmbrixFrameworkGUITargets.cmake
    DESTINATION ${framework_dir} COMPONENT dev)

include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/OmbrixFrameworkConfig.cmake.in
    ${PROJECT_BINARY_DIR}/OmbrixFrameworkConfig.cmake INSTALL_DESTINATION ${framework_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OmbrixFrameworkConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OmbrixFrameworkConfig.cmake
              ${PROJECT_BINARY_DIR}/OmbrixFrameworkConfigVersion.cmake
        DESTINATION ${framework_dir} COMPONENT dev)
