# The files every Debian package keeps in its documentation directory.

# tavrin_debian_copyright(<licence> <template> <output>) writes the copyright
# file in Debian's machine-readable format from the tree's MIT licence: its
# copyright line, and its terms with each line indented by one space and an
# empty line written as " .".
function(tavrin_debian_copyright license template output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${license}")
    file(READ "${license}" text)
    if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission .*)$")
        message(FATAL_ERROR "${license} holds no copyright line followed by the terms")
    endif()
    set(TAVRIN_COPYRIGHT "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" terms)
    while(terms MATCHES "\n\n")
        string(REPLACE "\n\n" "\n.\n" terms "${terms}")
    endwhile()
    string(REPLACE "\n" "\n " TAVRIN_LICENSE_TERMS " ${terms}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()

# tavrin_debian_changelog(<template> <output>) writes the changelog of this
# package version, dated now (or SOURCE_DATE_EPOCH, for a build that must
# come out the same).
function(tavrin_debian_changelog template output)
    string(TIMESTAMP TAVRIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    configure_file("${template}" "${output}" @ONLY)
endfunction()
