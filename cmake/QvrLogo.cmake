# qvr_copy_logo(<target>): puts cert_logo.png beside the target's executable, where the
# window looks for it. A changed logo relinks the target, which copies it again.
set(QVR_LOGO ${PROJECT_SOURCE_DIR}/assets/cert_logo.png)

function(qvr_copy_logo target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QVR_LOGO})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QVR_LOGO} $<TARGET_FILE_DIR:${target}>/cert_logo.png
    VERBATIM)
endfunction()
