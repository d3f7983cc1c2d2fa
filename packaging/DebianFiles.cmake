# Run by CPack after it has installed the files to package, before it packs them: does to them
# what Debian's dh_strip and dh_compress would. Programs lose their symbols and the .comment and
# .note sections; manual pages are compressed with gzip -9 and no name or time stored, so that
# their bytes depend only on the page.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")

set(programs "${files}")
list(FILTER programs INCLUDE REGEX "/(bin|libexec/rowprofile)/[^/]+$")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND "${CPACK_RP_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

set(pages "${files}")
list(FILTER pages INCLUDE REGEX "/share/man/(.+/)?man[1-9]/[^/]+\\.[1-9]$")
if(NOT pages)
  message(FATAL_ERROR "no manual page in the package: was scdoc missing when it was configured?")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
