# What Windows shows of each program: the face as its icon (assets/windows/morvale.ico),
# version information with the licence, and the application manifest
# (assets/windows/program.manifest), compiled by mingw's windres as CMake's RC language.
#   morvale_windows_resources(TARGET "DESCRIPTION" [MORE .rc FILES])
enable_language(RC)

function(morvale_windows_resources target description)
  get_target_property(rc_name ${target} OUTPUT_NAME)
  if(NOT rc_name)
    set(rc_name ${target})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    set(suffix .exe)
  endif()
  set(rc_file ${rc_name}${suffix})
  set(rc_description ${description})
  set(rc_manifest ${PROJECT_SOURCE_DIR}/assets/windows/program.manifest)
  string(REPLACE "." "," rc_version_commas "${PROJECT_VERSION},0")
  set(rc_icon ${PROJECT_SOURCE_DIR}/assets/windows/morvale.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/assets/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc} ${ARGN})
  # The icon and the manifest are read by windres, which CMake does not scan.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${rc_icon};${rc_manifest}")
endfunction()
