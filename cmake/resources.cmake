# The window's resources (res/Dovurur.rc) compiled into a target, as an object
# of that target's own directory: Dovurur.exe and the dialog tests each take
# them. ui/ writes the headers and manifest they include into
# DOVURUR_GENERATED_DIR.
set(DOVURUR_GENERATED_DIR ${PROJECT_BINARY_DIR}/ui/generated)

function(dovurur_add_resources target)
  set(res ${PROJECT_SOURCE_DIR}/res)
  set(gen ${DOVURUR_GENERATED_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.o)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_RC_COMPILER} --codepage=65001 -I ${res} -I ${gen} -O coff -i ${res}/Dovurur.rc -o ${out}
    DEPENDS ${res}/Dovurur.rc ${res}/resource.h ${res}/Dovurur.ico ${res}/banner.bmp ${gen}/links.h
            ${gen}/version.h ${gen}/Dovurur.manifest
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
