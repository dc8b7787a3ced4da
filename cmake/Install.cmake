# Installation, packaging and desktop integration. Included last by the top-level CMakeLists, so
# every target that exists by now can be installed; targets that do not exist yet are skipped.
#
# Layout under any prefix (GNUInstallDirs, all relative, so `cmake --install --prefix P` and DESTDIR
# both work and the installed tree can be moved; only TarvelFramework.pc names the prefix). The
# Debian packages (debian/, scripts/build-deb) split the same install among themselves:
#   bin/rzsaver                                   the host
#   LIBDIR/libTarvelFramework.so.1                the framework, a public library
#   LIBDIR/rzsaver/libSaverKit.so.1               private to the host and the saver: not on the
#                                                 loader's path, found through their run paths
#   LIBDIR/rzsaver/libSaverKitToolkit.so.1        its GTK, Pango and cairo part, loaded by it from
#                                                 its own folder when first needed
#   LIBDIR/rzsaver/RzSaver.saver/                 the saver bundle (module, information file, Resources)
#   LIBDIR/cmake/TarvelFramework/, LIBDIR/pkgconfig/TarvelFramework.pc
#   include/TarvelFramework/                      headers, included as <TarvelFramework/Expression.h>
#   libexec/xscreensaver/rzsaver                  link to bin/rzsaver, where XScreenSaver looks for hacks
#   share/xscreensaver/config/rzsaver.xml         the XScreenSaver settings description
#   share/applications/rzsaver.desktop, share/icons/hicolor/scalable/apps/rzsaver.svg
#   share/man/man6/rzsaver.6, share/doc/rzsaver/README.md
#   share/doc/TarvelFramework/framework.md, .../examples/   the framework's guide and examples

include(CMakePackageConfigHelpers)

set(RZ_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
get_filename_component(RZ_PACKAGING_DIR ${RZ_PACKAGING_DIR} ABSOLUTE)
set(RZ_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)

set(RZ_INSTALL_PRIVATE_DIR    ${CMAKE_INSTALL_LIBDIR}/rzsaver)
set(RZ_INSTALL_BUNDLE_DIR     ${RZ_INSTALL_PRIVATE_DIR}/RzSaver.saver)
set(RZ_INSTALL_CMAKE_DIR      ${CMAKE_INSTALL_LIBDIR}/cmake/TarvelFramework)
set(RZ_INSTALL_PKGCONFIG_DIR  ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(RZ_INSTALL_HEADER_DIR     ${CMAKE_INSTALL_INCLUDEDIR}/TarvelFramework)
set(RZ_INSTALL_FRAMEWORK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/TarvelFramework)
set(RZ_INSTALL_XSS_HACK_DIR   ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
set(RZ_INSTALL_XSS_CONFIG_DIR ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# The path from directory `from` to `to`, both install directories (relative to the prefix).
function(rz_install_relative out from to)
  file(RELATIVE_PATH rel /rz-prefix/${from} /rz-prefix/${to})
  string(REGEX REPLACE "/+$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel .)
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

foreach(dir BINDIR LIBDIR LIBEXECDIR DATADIR INCLUDEDIR MANDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(WARNING "CMAKE_INSTALL_${dir} is absolute (${CMAKE_INSTALL_${dir}}): "
                    "the installed tree will not be relocatable")
  endif()
endforeach()

rz_install_relative(RZ_BIN_TO_LIB     ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
rz_install_relative(RZ_BIN_TO_PRIVATE ${CMAKE_INSTALL_BINDIR} ${RZ_INSTALL_PRIVATE_DIR})
rz_install_relative(RZ_BIN_TO_BUNDLE  ${CMAKE_INSTALL_BINDIR} ${RZ_INSTALL_BUNDLE_DIR})

# The host and the module find libSaverKit in their private folder through their run paths, and
# the framework's library in LIBDIR through one more entry, so an install under any prefix (or a
# moved tree) runs as it is. A system package turns the second off: there LIBDIR is one of the
# loader's own folders, and a distribution wants no run path into a public folder.
option(RZ_RPATH_TO_LIBDIR "Installed programs and modules carry a run path to LIBDIR" ON)

# ---- TarvelFramework: library, headers, CMake package, pkg-config file -------------------------
if(TARGET TarvelFramework)
  # PUBLIC_HEADER names files relative to the framework's folder, which install() from here would
  # resolve against the top: make the same list absolute.
  get_target_property(rz_fw_source_dir TarvelFramework SOURCE_DIR)
  get_target_property(rz_fw_headers TarvelFramework PUBLIC_HEADER)
  if(rz_fw_headers)
    set(rz_fw_header_paths "")
    foreach(header IN LISTS rz_fw_headers)
      if(NOT IS_ABSOLUTE ${header})
        set(header ${rz_fw_source_dir}/${header})
      endif()
      list(APPEND rz_fw_header_paths ${header})
    endforeach()
    set_target_properties(TarvelFramework PROPERTIES PUBLIC_HEADER "${rz_fw_header_paths}")
  endif()
  install(TARGETS TarvelFramework EXPORT TarvelFrameworkTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${RZ_INSTALL_HEADER_DIR})
  install(EXPORT TarvelFrameworkTargets
    NAMESPACE TarvelFramework::
    FILE TarvelFrameworkTargets.cmake
    DESTINATION ${RZ_INSTALL_CMAKE_DIR})

  configure_package_config_file(${RZ_PACKAGING_DIR}/TarvelFrameworkConfig.cmake.in
    ${RZ_GENERATED_DIR}/TarvelFrameworkConfig.cmake
    INSTALL_DESTINATION ${RZ_INSTALL_CMAKE_DIR})
  write_basic_package_version_file(${RZ_GENERATED_DIR}/TarvelFrameworkConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${RZ_GENERATED_DIR}/TarvelFrameworkConfig.cmake
    ${RZ_GENERATED_DIR}/TarvelFrameworkConfigVersion.cmake
    DESTINATION ${RZ_INSTALL_CMAKE_DIR})

  # Written at install time, so the paths name the prefix actually installed to (`--prefix`), as
  # plain absolute paths.
  set(rz_pc_code [=[
    set(rz_pc_prefix "${CMAKE_INSTALL_PREFIX}")
    foreach(rz_pc_dir libdir:@CMAKE_INSTALL_LIBDIR@ includedir:@CMAKE_INSTALL_INCLUDEDIR@)
      string(REGEX MATCH "^[a-z]+" rz_pc_name "${rz_pc_dir}")
      string(REGEX REPLACE "^[a-z]+:" "" rz_pc_path "${rz_pc_dir}")
      if(NOT IS_ABSOLUTE "${rz_pc_path}")
        set(rz_pc_path "\${prefix}/${rz_pc_path}")
      endif()
      set(rz_pc_${rz_pc_name} "${rz_pc_path}")
    endforeach()
    set(PROJECT_VERSION "@PROJECT_VERSION@")
    configure_file("@RZ_PACKAGING_DIR@/TarvelFramework.pc.in" "@RZ_GENERATED_DIR@/TarvelFramework.pc" @ONLY)
    set(rz_pc_dest "@RZ_INSTALL_PKGCONFIG_DIR@")
    if(NOT IS_ABSOLUTE "${rz_pc_dest}")
      set(rz_pc_dest "${CMAKE_INSTALL_PREFIX}/${rz_pc_dest}")
    endif()
    file(INSTALL DESTINATION "${rz_pc_dest}" TYPE FILE FILES "@RZ_GENERATED_DIR@/TarvelFramework.pc")
  ]=])
  string(CONFIGURE "${rz_pc_code}" rz_pc_code @ONLY)
  install(CODE "${rz_pc_code}")

  # The guide and the examples, for building against the installed framework.
  install(FILES ${CMAKE_SOURCE_DIR}/docs/framework.md DESTINATION ${RZ_INSTALL_FRAMEWORK_DOC_DIR})
  install(FILES ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt
                ${CMAKE_SOURCE_DIR}/examples/pendulum.cpp
                ${CMAKE_SOURCE_DIR}/examples/double-pendulum.cpp
                ${CMAKE_SOURCE_DIR}/examples/compiled-evaluation.cpp
    DESTINATION ${RZ_INSTALL_FRAMEWORK_DOC_DIR}/examples)
endif()

# ---- SaverKit: a private shared library of the saver and its host; no headers, no link name ----
# Its toolkit library sits beside it, where libSaverKit loads it from, and finds it there too.
if(TARGET SaverKitLibrary)
  install(TARGETS SaverKitLibrary
    LIBRARY DESTINATION ${RZ_INSTALL_PRIVATE_DIR} NAMELINK_SKIP)
endif()
if(TARGET SaverKitToolkit)
  set_target_properties(SaverKitToolkit PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS SaverKitToolkit
    LIBRARY DESTINATION ${RZ_INSTALL_PRIVATE_DIR} NAMELINK_SKIP)
endif()

# ---- The saver bundle: the module plus what its build folder holds besides it ------------------
if(TARGET RzSaver)
  # The module sits somewhere inside the built bundle folder; keep the same place when installed.
  set(rz_built_bundle ${CMAKE_BINARY_DIR}/bin/RzSaver.saver)
  if(RZ_BUNDLE_DIR)
    set(rz_built_bundle ${RZ_BUNDLE_DIR})
  endif()
  get_target_property(rz_module_dir RzSaver LIBRARY_OUTPUT_DIRECTORY)
  if(NOT rz_module_dir)
    set(rz_module_dir ${rz_built_bundle})
  endif()
  file(RELATIVE_PATH rz_module_subdir ${rz_built_bundle} ${rz_module_dir})
  if(rz_module_subdir MATCHES "^\\.\\.")
    message(WARNING "RzSaver is built outside ${rz_built_bundle}; installing it at the bundle's top")
    set(rz_module_subdir "")
  endif()
  set(rz_module_install_dir ${RZ_INSTALL_BUNDLE_DIR})
  if(NOT rz_module_subdir STREQUAL "")
    string(APPEND rz_module_install_dir /${rz_module_subdir})
  endif()
  rz_install_relative(rz_module_to_private ${rz_module_install_dir} ${RZ_INSTALL_PRIVATE_DIR})
  set(rz_module_rpath "$ORIGIN/${rz_module_to_private}")
  if(RZ_RPATH_TO_LIBDIR)
    rz_install_relative(rz_module_to_lib ${rz_module_install_dir} ${CMAKE_INSTALL_LIBDIR})
    list(APPEND rz_module_rpath "$ORIGIN/${rz_module_to_lib}")
  endif()
  set_target_properties(RzSaver PROPERTIES INSTALL_RPATH "${rz_module_rpath}")

  install(TARGETS RzSaver LIBRARY DESTINATION ${rz_module_install_dir})
  # The information file and Resources/ are produced at build time; the module itself is installed
  # above so that its run path is rewritten.
  install(DIRECTORY ${rz_built_bundle}/ DESTINATION ${RZ_INSTALL_BUNDLE_DIR}
    PATTERN "*.so" EXCLUDE
    PATTERN "*.so.*" EXCLUDE)
endif()

# ---- The host ------------------------------------------------------------------------------------
if(TARGET rzsaver)
  set(rz_host_rpath "$ORIGIN/${RZ_BIN_TO_PRIVATE}")
  if(RZ_RPATH_TO_LIBDIR)
    list(APPEND rz_host_rpath "$ORIGIN/${RZ_BIN_TO_LIB}")
  endif()
  set_target_properties(rzsaver PROPERTIES INSTALL_RPATH "${rz_host_rpath}")
  # Where the installed host finds its bundle, relative to the directory of its own executable.
  target_compile_definitions(rzsaver PRIVATE RZSAVER_INSTALLED_BUNDLE="${RZ_BIN_TO_BUNDLE}")
  install(TARGETS rzsaver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # XScreenSaver runs hacks from its own directory; a relative link keeps the tree movable.
  rz_install_relative(rz_hack_to_bin ${RZ_INSTALL_XSS_HACK_DIR} ${CMAKE_INSTALL_BINDIR})
  file(MAKE_DIRECTORY ${RZ_GENERATED_DIR}/xscreensaver)
  file(CREATE_LINK ${rz_hack_to_bin}/rzsaver ${RZ_GENERATED_DIR}/xscreensaver/rzsaver SYMBOLIC)
  install(FILES ${RZ_GENERATED_DIR}/xscreensaver/rzsaver DESTINATION ${RZ_INSTALL_XSS_HACK_DIR})
endif()

# ---- Desktop integration and documentation -------------------------------------------------------
install(FILES ${RZ_PACKAGING_DIR}/rzsaver.xml DESTINATION ${RZ_INSTALL_XSS_CONFIG_DIR})
install(FILES ${RZ_PACKAGING_DIR}/rzsaver.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${RZ_PACKAGING_DIR}/rzsaver.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${RZ_PACKAGING_DIR}/rzsaver.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rzsaver)
# The pictures the README shows, where its links find them.
install(FILES ${CMAKE_SOURCE_DIR}/docs/snapshot.png ${CMAKE_SOURCE_DIR}/docs/sheet-over-saver.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rzsaver/docs)

# `cmake --build B --target uninstall` removes what the last install into this build's prefix wrote.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRZ_MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -P ${RZ_PACKAGING_DIR}/uninstall.cmake
    COMMENT "Removing the files listed in install_manifest.txt"
    VERBATIM)
endif()
