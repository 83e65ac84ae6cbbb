# The rooms of src/ and the one graph of which room may use which. A room is a folder under
# src/ built as one static library; it links, and may include, only the rooms named in its
# USES and what those use in turn, so every arrow runs downward. The same graph drives the
# test `include_layers` (cmake/QvrCheckLayers.cmake), which fails on an include that runs
# against it, so a header reached through the shared include root can't slip a layer either.

# qvr_room(<library> <folder under src> [USES <library>...])
# Creates the static library, unless the folder made it already (sources are added by the
# folder), links what it uses and records its place.
function(qvr_room library folder)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  if(NOT TARGET ${library})
    add_library(${library} STATIC)
    qvr_warnings(${library})
  endif()
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${library} PUBLIC ${ARG_USES})
  set_property(GLOBAL APPEND PROPERTY QVR_ROOMS ${library})
  set_property(GLOBAL PROPERTY QVR_ROOM_FOLDER_${library} ${folder})
  set_property(GLOBAL PROPERTY QVR_ROOM_USES_${library} ${ARG_USES})
endfunction()

# qvr_room_graph(<out variable>): "folder=allowed,folders" per room, the allowed folders
# being every room reachable through USES.
function(qvr_room_graph out)
  get_property(rooms GLOBAL PROPERTY QVR_ROOMS)
  set(graph "")
  foreach(room IN LISTS rooms)
    get_property(folder GLOBAL PROPERTY QVR_ROOM_FOLDER_${room})
    set(reached "")
    get_property(todo GLOBAL PROPERTY QVR_ROOM_USES_${room})
    while(todo)
      list(POP_FRONT todo next)
      if(next IN_LIST reached OR NOT next IN_LIST rooms)
        continue()
      endif()
      list(APPEND reached ${next})
      get_property(more GLOBAL PROPERTY QVR_ROOM_USES_${next})
      list(APPEND todo ${more})
    endwhile()
    set(allowed "")
    foreach(used IN LISTS reached)
      get_property(used_folder GLOBAL PROPERTY QVR_ROOM_FOLDER_${used})
      list(APPEND allowed ${used_folder})
    endforeach()
    list(JOIN allowed "," allowed)
    list(APPEND graph "${folder}=${allowed}")
  endforeach()
  set(${out} "${graph}" PARENT_SCOPE)
endfunction()
