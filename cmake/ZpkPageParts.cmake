# zpk_embed_page_parts(TARGET PART...): the style and code of a page that zpkhost writes, kept in
# files of their own beside the sources, go into TARGET's sources as raw string literals: each PART
# becomes PART.inc in the binary folder, which a source includes. Editing a part configures again.
function(zpk_embed_page_parts target)
  foreach(part IN LISTS ARGN)
    file(READ "${CMAKE_CURRENT_SOURCE_DIR}/${part}" zpk_page_text)
    file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${part}.inc"
         CONTENT "R\"zpkpage(\n${zpk_page_text})zpkpage\"\n" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${part}")
  endforeach()
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
