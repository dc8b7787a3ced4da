# Removes what an install wrote, from the manifest CMake keeps in the build folder:
#   [DESTDIR=<stage>] cmake -DRZ_MANIFEST=<build>/install_manifest.txt -P packaging/uninstall.cmake
# The manifest lists paths without DESTDIR; give the same DESTDIR as the install had.
# Links are removed as links (never followed). Afterwards the folders only this project fills are
# removed when they are empty; shared folders such as share/applications are left alone.
if(NOT RZ_MANIFEST OR NOT EXISTS "${RZ_MANIFEST}")
  message(FATAL_ERROR "uninstall: no install manifest at '${RZ_MANIFEST}' (install first)")
endif()

file(STRINGS "${RZ_MANIFEST}" listed)
set(files "")
foreach(file IN LISTS listed)
  list(APPEND files "$ENV{DESTDIR}${file}")
endforeach()
set(own_dirs "")
set(failed 0)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    file(REMOVE "${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(WARNING "uninstall: could not remove ${file}")
      set(failed 1)
    else()
      message(STATUS "Removed ${file}")
    endif()
  endif()
  # Folders named after this project (lib/rzsaver/..., include/TarvelFramework, ...), innermost out.
  get_filename_component(dir "${file}" DIRECTORY)
  while(dir MATCHES "/(rzsaver|TarvelFramework)(/|$)")
    list(APPEND own_dirs "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()

list(REMOVE_DUPLICATES own_dirs)
# Longest paths first, so children go before their parents.
list(SORT own_dirs ORDER DESCENDING)
foreach(dir IN LISTS own_dirs)
  if(IS_DIRECTORY "${dir}")
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(NOT left)
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "uninstall: some files could not be removed")
endif()
