# moonpost_gzip(INPUT OUTPUT [DEPENDS...]): OUTPUT is INPUT compressed as packages want their
# manual pages and changelogs (gzip -9n: best compression, no name or time stamp inside, so the
# same input gives the same bytes).
function(moonpost_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${input} ${output}
    DEPENDS ${input} ${ARGN}
    VERBATIM)
endfunction()
