# qvr_windows_resources(<target> <description> <assembly>): gives a Windows executable the
# program's icon (cmake/QvrIcons.cmake), its version resource (named after the target,
# described by <description>) and its application manifest (the assembly name <assembly>),
# through
# src/qvr_v2.rc.in and src/qvr_v2.manifest.in configured into the build folder and compiled
# by the resource compiler (windres in the mingw-w64 build).
if(WIN32)
  enable_language(RC)
endif()

function(qvr_windows_resources target description assembly)
  set(QVR_EXE_NAME ${target})
  set(QVR_EXE_DESCRIPTION ${description})
  set(QVR_ASSEMBLY_NAME ${assembly})
  set(QVR_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/qvr_v2.manifest.in ${QVR_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/qvr_v2.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The resource compiler names no dependencies: the icon and the manifest are named here.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${QVR_ICON_ICO};${QVR_MANIFEST}")
  add_dependencies(${target} qvr_icons)
endfunction()
