# The files every Debian package keeps in its documentation directory.

# tavrin_debian_copyright(<licence> <template> <output>) writes the copyright
# file in Debian's machine-readable format from the tree's MIT licence (its
# copyright line, and its terms), naming the block lists compiled in, each
# notice of TAVRIN_BLOCK_LIST_NOTICES following in a License paragraph named
# after its file.
function(tavrin_debian_copyright license template output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${license}"
        ${TAVRIN_BLOCK_NOTICE_FILES})
    file(READ "${license}" text)
    if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission .*)$")
        message(FATAL_ERROR "${license} holds no copyright line followed by the terms")
    endif()
    set(TAVRIN_COPYRIGHT "${CMAKE_MATCH_1}")
    _tavrin_dep5_text(TAVRIN_LICENSE_TERMS "${CMAKE_MATCH_2}")

    set(TAVRIN_COPYRIGHT_LISTS "")
    set(TAVRIN_LIST_NOTICES "")
    if(TAVRIN_BLOCK_LIST_FILES)
        list(JOIN TAVRIN_BLOCK_LIST_FILES ", " lists)
        if(TAVRIN_BLOCK_NOTICE_FILES)
            set(notices "Their notices follow, each in a License paragraph named after its file.")
        else()
            set(notices "The build was given no notice of them (TAVRIN_BLOCK_LIST_NOTICES).")
        endif()
        _tavrin_wrap(comment "The relay holds the names of the block lists it was built with: ${lists}. ${notices}")
        string(REPLACE "\n" "\n " comment "${comment}")
        set(TAVRIN_COPYRIGHT_LISTS "Comment: ${comment}\n")
    endif()
    foreach(notice IN LISTS TAVRIN_BLOCK_NOTICE_FILES)
        file(READ "${notice}" notice_text)
        _tavrin_dep5_text(notice_text "${notice_text}")
        cmake_path(GET notice FILENAME name)
        string(APPEND TAVRIN_LIST_NOTICES "\n\nLicense: ${name}\n${notice_text}")
    endforeach()
    configure_file("${template}" "${output}" @ONLY)
endfunction()


# _tavrin_wrap(<out> <text>) breaks <text> into lines of at most 76 characters
# between words, as a Debian description's paragraph wants them.
function(_tavrin_wrap out text)
    string(REPLACE " " ";" words "${text}")
    set(wrapped "")
    set(line "")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(line STREQUAL "")
            set(line "${word}")
        elseif(length GREATER 76)
            string(APPEND wrapped "${line}\n")
            set(line "${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    set(${out} "${wrapped}${line}" PARENT_SCOPE)
endfunction()

# _tavrin_dep5_text(<out> <text>) indents each line of <text> by one space and
# writes an empty one as " .", as a field of the copyright format holds it.
function(_tavrin_dep5_text out text)
    string(STRIP "${text}" text)
    while(text MATCHES "\n\n")
        string(REPLACE "\n\n" "\n.\n" text "${text}")
    endwhile()
    string(REPLACE "\n" "\n " text " ${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# tavrin_build_texts() sets what the package's description and the manual
# page say of this build: TAVRIN_TEXT_RULE (substring or label),
# TAVRIN_TEXT_NAMES (the names the rule disallows), TAVRIN_TEXT_ADDRESSES (the
# families replaced) and TAVRIN_TEXT_MODE (what a disallowed name gets, as the
# relay's start line says it).
macro(tavrin_build_texts)
    if(TAVRIN_STRICT_MATCHING)
        set(TAVRIN_TEXT_RULE label)
        set(TAVRIN_TEXT_NAMES "names equal to a disallowed entry or under one")
    else()
        set(TAVRIN_TEXT_RULE substring)
        set(TAVRIN_TEXT_NAMES "names holding a disallowed entry anywhere")
    endif()
    if(TAVRIN_REPLACEMENT_IPV6 STREQUAL "")
        set(TAVRIN_TEXT_ADDRESSES "IPv4 addresses")
    else()
        set(TAVRIN_TEXT_ADDRESSES "IPv4 and IPv6 addresses")
    endif()
    if(TAVRIN_BLOCK_ADS AND TAVRIN_REDIRECT_ADS)
        set(TAVRIN_TEXT_MODE "answered at once with the replacement addresses")
    elseif(TAVRIN_BLOCK_ADS)
        set(TAVRIN_TEXT_MODE "answered at once with NXDOMAIN")
    elseif(TAVRIN_REDIRECT_ADS)
        set(TAVRIN_TEXT_MODE "forwarded, their addresses replaced")
    else()
        set(TAVRIN_TEXT_MODE "forwarded unchanged, a dry run that logs each address it would replace")
    endif()
endmacro()

# tavrin_debian_description(<template> <output>) writes the package's
# description from this build's settings; the count of entries stays
# @TAVRIN_BLOCK_ENTRIES@, filled in once the build has read the lists
# (package_info.cmake).
function(tavrin_debian_description template output)
    tavrin_build_texts()
    set(about "tavrin_dns forwards each DNS query it receives over ${TAVRIN_TRANSPORTS} to one upstream resolver and")
    if(TAVRIN_BLOCK_ADS AND TAVRIN_REDIRECT_ADS)
        string(APPEND about " answers with its reply, but for ${TAVRIN_TEXT_NAMES}, which it answers itself with the replacement ${TAVRIN_TEXT_ADDRESSES}, never asking the upstream.")
    elseif(TAVRIN_BLOCK_ADS)
        string(APPEND about " answers with its reply, but for ${TAVRIN_TEXT_NAMES}, which it answers itself with NXDOMAIN, never asking the upstream.")
    elseif(TAVRIN_REDIRECT_ADS)
        string(APPEND about " answers with the upstream's reply, in which the ${TAVRIN_TEXT_ADDRESSES} of ${TAVRIN_TEXT_NAMES} are replaced.")
    else()
        string(APPEND about " answers with the upstream's reply unchanged, logging the ${TAVRIN_TEXT_ADDRESSES} of ${TAVRIN_TEXT_NAMES} it would replace: a dry run.")
    endif()
    if(TAVRIN_ALLOWED_CLIENTS STREQUAL "any")
        set(clients "every client")
    elseif(TAVRIN_ALLOWED_CLIENTS STREQUAL TAVRIN_DEFAULT_ALLOWED_CLIENTS)
        set(clients "only loopback, link-local and private networks")
    else()
        set(clients "only the networks it was built for")
    endif()
    string(APPEND about " Its settings are fixed when it is built. A hardened systemd unit runs it, serving ${clients}.")
    _tavrin_wrap(TAVRIN_DEB_ABOUT "${about}")

    set(TAVRIN_DEB_LISTEN "${TAVRIN_LISTEN_ADDRESS}")
    if(TAVRIN_DEB_LISTEN MATCHES ":")
        set(TAVRIN_DEB_LISTEN "[${TAVRIN_DEB_LISTEN}]")
    endif()
    string(APPEND TAVRIN_DEB_LISTEN ":${TAVRIN_LISTEN_PORT}")
    set(TAVRIN_DEB_LISTS "")
    foreach(list IN LISTS TAVRIN_BLOCK_LIST_FILES)
        string(APPEND TAVRIN_DEB_LISTS " list: ${list}\n")
    endforeach()
    if(TAVRIN_DEB_LISTS STREQUAL "")
        set(TAVRIN_DEB_LISTS " lists: none\n")
    endif()
    set(TAVRIN_BLOCK_ENTRIES "@TAVRIN_BLOCK_ENTRIES@")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
