# nlohmann_json::nlohmann_json, the header-only JSON library.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  # The host's headers serve every target, but the host's package points at /usr/include,
  # whose glibc headers break a cross build. Offer them through a folder holding only a
  # link to nlohmann/.
  set(_qvr_json_include ${CMAKE_BINARY_DIR}/cross-deps/nlohmann_json/include)
  if(NOT EXISTS ${_qvr_json_include}/nlohmann)
    file(MAKE_DIRECTORY ${_qvr_json_include})
    file(CREATE_LINK /usr/include/nlohmann ${_qvr_json_include}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_qvr_json_include})
else()
  find_package(nlohmann_json REQUIRED)
endif()
