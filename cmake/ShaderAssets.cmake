# The shader presets the project ships (assets/shaders), copied into
# "assets/shaders" beside a program, where the launcher lists them and the
# host's preset loader finds them. Editing a shipped file copies it again.
function(velmora_shader_assets dir)
  file(GLOB_RECURSE _shader_files RELATIVE "${CMAKE_SOURCE_DIR}/assets/shaders" CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/assets/shaders/*")
  foreach(_file IN LISTS _shader_files)
    configure_file("${CMAKE_SOURCE_DIR}/assets/shaders/${_file}" "${dir}/assets/shaders/${_file}" COPYONLY)
  endforeach()
endfunction()
