# vu_desktop_entry(TOOL EXECUTABLE TEMPLATE OUTPUT): writes the app's desktop entry for the executable at
# EXECUTABLE from TEMPLATE, with the program word that TOOL (vu-desktop-exec) makes for it, so the entry
# follows the same quoting as the autostart entry. Stops with the tool's reason for a path no entry can
# start. Used by the build (as a script, with the four as VU_DESKTOP_* variables) and by the install step.
function(vu_desktop_entry tool executable template output)
  execute_process(COMMAND "${tool}" "${executable}"
    OUTPUT_VARIABLE VU_APP_EXEC ERROR_VARIABLE why RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(STRIP "${why}" why)
    message(FATAL_ERROR "The desktop entry was not written: ${why}")
  endif()
  configure_file("${template}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VU_DESKTOP_TOOL)
  vu_desktop_entry("${VU_DESKTOP_TOOL}" "${VU_DESKTOP_EXECUTABLE}" "${VU_DESKTOP_TEMPLATE}" "${VU_DESKTOP_OUTPUT}")
endif()
