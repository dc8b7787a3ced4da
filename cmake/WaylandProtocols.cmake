# Wayland protocol code, generated at build time by wayland-scanner from the XML that Debian's
# packages install: wayland-protocols for the stable protocols (xdg-shell), and
# librust-wayland-protocols-dev for the wlr ones (layer shell, virtual pointer), which Debian 12's
# wayland-protocols lacks. Nothing of them is kept in this tree.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client wayland-egl)
pkg_get_variable(RZ_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(RZ_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT RZ_WAYLAND_SCANNER)
  find_program(RZ_WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()
if(NOT RZ_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is missing (scripts/install-deps installs it)")
endif()

# The wlr protocols' folder: the newest packaged copy, unless given.
file(GLOB rz_wlr_candidates LIST_DIRECTORIES true
  /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
list(SORT rz_wlr_candidates COMPARE NATURAL ORDER DESCENDING)
list(GET rz_wlr_candidates 0 rz_wlr_default)
set(RZ_WLR_PROTOCOLS_DIR "${rz_wlr_default}" CACHE PATH
  "Folder with wlr-layer-shell-unstable-v1.xml (librust-wayland-protocols-dev installs one)")
if(NOT EXISTS "${RZ_WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml")
  message(FATAL_ERROR "wlr-layer-shell-unstable-v1.xml not found in '${RZ_WLR_PROTOCOLS_DIR}' "
    "(scripts/install-deps installs librust-wayland-protocols-dev; or set RZ_WLR_PROTOCOLS_DIR)")
endif()

# rz_wayland_protocols(TARGET XML...): adds the client header and the interface code of each
# protocol to TARGET, the headers' folder to its public include path.
function(rz_wayland_protocols target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  foreach(xml ${ARGN})
    get_filename_component(base ${xml} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${base}-client-protocol.h ${dir}/${base}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${RZ_WAYLAND_SCANNER} client-header ${xml} ${dir}/${base}-client-protocol.h
      COMMAND ${RZ_WAYLAND_SCANNER} private-code ${xml} ${dir}/${base}-protocol.c
      DEPENDS ${xml}
      COMMENT "Wayland protocol ${base}" VERBATIM)
    target_sources(${target} PRIVATE ${dir}/${base}-client-protocol.h ${dir}/${base}-protocol.c)
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
