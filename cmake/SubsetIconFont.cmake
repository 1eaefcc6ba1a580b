# Writes OUTPUT: the icon font FONT cut down to the glyphs that TABLE (the
# views' symbol table, Icons.qml) names as "\uXXXX" escapes. Run as
#   cmake -DFONT=... -DTABLE=... -DOUTPUT=... -DSUBSET=<pyftsubset> -P SubsetIconFont.cmake
file(READ "${TABLE}" table)
string(REGEX MATCHALL "\\\\u[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]" escapes "${table}")
if(NOT escapes)
  message(FATAL_ERROR "${TABLE} names no glyph")
endif()
set(codes "")
foreach(escape IN LISTS escapes)
  string(SUBSTRING "${escape}" 2 4 hex)
  list(APPEND codes "U+${hex}")
endforeach()
list(REMOVE_DUPLICATES codes)
list(JOIN codes "," unicodes)
execute_process(
  COMMAND "${SUBSET}" "${FONT}" "--unicodes=${unicodes}" "--output-file=${OUTPUT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pyftsubset could not cut ${FONT} down: ${status}")
endif()
