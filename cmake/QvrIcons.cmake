# The program's icon in the sizes desktops ask for, made from the logo at build time by
# ImageMagick, a host program, so the mingw-w64 cross build makes them as well:
#   ${QVR_ICONS_DIR}/hicolor/<N>x<N>/apps/qvr_v2.png   the freedesktop icon theme's layout
#   ${QVR_ICON_ICO}                                     every size in one file, for Windows
# The target qvr_icons makes them; qvr_add_icon_resources(<target>) builds the PNGs into a
# target as the Qt resources :/icons/hicolor/<N>x<N>/apps/qvr_v2.png.
set(QVR_ICON_SIZES 16 24 32 48 64 128 256)
set(QVR_ICONS_DIR ${CMAKE_BINARY_DIR}/icons)
set(QVR_ICON_ICO ${QVR_ICONS_DIR}/qvr_v2.ico)

# Debian's ImageMagick 6 first, whatever else calls itself convert; on Windows only
# ImageMagick 7's magick, since convert.exe there is the system's file-system converter.
if(CMAKE_HOST_WIN32)
  set(_qvr_convert_names magick)
else()
  set(_qvr_convert_names convert-im6.q16 convert magick)
endif()
find_program(QVR_CONVERT NAMES ${_qvr_convert_names} REQUIRED
  DOC "ImageMagick, which makes the icons from the logo")

set(QVR_ICON_PNGS "")
set(_qvr_icon_commands "")
foreach(size IN LISTS QVR_ICON_SIZES)
  set(png ${QVR_ICONS_DIR}/hicolor/${size}x${size}/apps/qvr_v2.png)
  list(APPEND QVR_ICON_PNGS ${png})
  # -strip and no date chunks: the same logo gives the same bytes on every build.
  list(APPEND _qvr_icon_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QVR_ICONS_DIR}/hicolor/${size}x${size}/apps
    COMMAND ${QVR_CONVERT} ${QVR_LOGO} -filter Lanczos -resize ${size}x${size} -strip
            -define png:exclude-chunks=date,time PNG32:${png})
endforeach()
# The .ico holds the PNGs above as they are (ImageMagick stores the 256 px one as PNG).
add_custom_command(OUTPUT ${QVR_ICON_PNGS} ${QVR_ICON_ICO}
  ${_qvr_icon_commands}
  COMMAND ${QVR_CONVERT} ${QVR_ICON_PNGS} ${QVR_ICON_ICO}
  DEPENDS ${QVR_LOGO}
  COMMENT "Making the icons from the logo in ${QVR_ICONS_DIR}"
  VERBATIM)
add_custom_target(qvr_icons ALL DEPENDS ${QVR_ICON_PNGS} ${QVR_ICON_ICO})

function(qvr_add_icon_resources target)
  qt_add_resources(${target} qvr_icons PREFIX /icons BASE ${QVR_ICONS_DIR}
    FILES ${QVR_ICON_PNGS} OUTPUT_TARGETS resource_targets)
  # The icons come from another folder's rule: made before anything that reads them.
  foreach(t IN ITEMS ${target} ${resource_targets})
    add_dependencies(${t} qvr_icons)
  endforeach()
endfunction()
