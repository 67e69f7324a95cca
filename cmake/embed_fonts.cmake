# Embeds binary files (the program's fonts) into a target through the
# assembler's .incbin, so no multi-megabyte C array is generated or compiled.
# Each NAME=PATH pair gives the symbols nv_embedded_NAME and
# nv_embedded_NAME_end (extern "C" const unsigned char[]).
enable_language(ASM)

function(nv_embed_binary_files target)
  set(asm "${CMAKE_BINARY_DIR}/embedded/${target}_files.S")
  set(text "")
  set(deps "")
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "embedded file missing: ${path} (run scripts/install-deps)")
    endif()
    string(APPEND text
      "    .section .rodata.nv_embedded_${name},\"a\"\n"
      "    .global nv_embedded_${name}\n"
      "    .global nv_embedded_${name}_end\n"
      "    .balign 16\n"
      "nv_embedded_${name}:\n"
      "    .incbin \"${path}\"\n"
      "nv_embedded_${name}_end:\n"
      "    .byte 0\n")
    list(APPEND deps "${path}")
  endforeach()
  string(APPEND text "    .section .note.GNU-stack,\"\",@progbits\n")
  file(WRITE "${asm}.tmp" "${text}")
  file(COPY_FILE "${asm}.tmp" "${asm}" ONLY_IF_DIFFERENT)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${deps}" LANGUAGE ASM)
  target_sources(${target} PRIVATE "${asm}")
endfunction()
