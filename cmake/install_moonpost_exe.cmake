# Installs moonpost.exe. Its music module is appended after the program image, and strip would
# cut it off: a stripped install (cmake --install --strip, or cpack) strips the image into a
# temporary and appends the module again. The caller sets MOONPOST_EXE_BUILT (the built program),
# MOONPOST_EXE_MODULE (the module, or empty), MOONPOST_EXE_STRIP (the strip tool) and
# MOONPOST_EXE_DESTINATION (the folder, relative to the prefix).
set(dest_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${MOONPOST_EXE_DESTINATION}")
if(NOT (CMAKE_INSTALL_DO_STRIP AND MOONPOST_EXE_STRIP))
  file(INSTALL "${MOONPOST_EXE_BUILT}" DESTINATION "${dest_dir}" USE_SOURCE_PERMISSIONS)
  return()
endif()
set(dest "${dest_dir}/moonpost.exe")
message(STATUS "Installing: ${dest} (stripped, the music appended again)")
file(MAKE_DIRECTORY "${dest_dir}")
set(image "${dest_dir}/.moonpost.exe.stripped")
execute_process(COMMAND "${MOONPOST_EXE_STRIP}" -o "${image}" "${MOONPOST_EXE_BUILT}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${image}")
  message(FATAL_ERROR "strip failed on ${MOONPOST_EXE_BUILT}")
endif()
set(parts "${image}")
if(MOONPOST_EXE_MODULE AND EXISTS "${MOONPOST_EXE_MODULE}")
  list(APPEND parts "${MOONPOST_EXE_MODULE}")
endif()
execute_process(COMMAND cat ${parts} OUTPUT_FILE "${dest}" RESULT_VARIABLE failed)
file(REMOVE "${image}")
if(failed)
  message(FATAL_ERROR "cannot write ${dest}")
endif()
file(CHMOD "${dest}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
