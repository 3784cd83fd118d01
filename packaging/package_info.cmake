# Run by the build once the relay is linked, with TAVRIN_PACKAGE_SETTINGS (what
# configure knows), TAVRIN_IMAGE (the relay's matcher image) and
# TAVRIN_ENTRIES_TOOL set: writes the changelog and, for cpack, the package's
# version and description.
#
# The version is the project's, then the time of this build and a digest of
# the settings and of the lists' and notices' contents:
# 0.1.0+20261221093012.3fa9c2d1e0b4. Each rebuilt relay orders after the one
# before, so `apt install` always takes it; two packages of one digest hold
# the same settings and lists.
include("${TAVRIN_PACKAGE_SETTINGS}")

execute_process(COMMAND "${TAVRIN_ENTRIES_TOOL}" "${TAVRIN_IMAGE}"
    OUTPUT_VARIABLE TAVRIN_BLOCK_ENTRIES OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot count the entries of ${TAVRIN_IMAGE}")
endif()

set(digested "${TAVRIN_SETTINGS_TEXT}")
foreach(file IN LISTS TAVRIN_BLOCK_LIST_FILES TAVRIN_BLOCK_NOTICE_FILES)
    file(SHA256 "${file}" sum)
    string(APPEND digested "\n${file} ${sum}")
endforeach()
string(SHA256 digest "${digested}")
string(SUBSTRING "${digest}" 0 12 digest)
# SOURCE_DATE_EPOCH, when set, makes both times.
string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
set(TAVRIN_PACKAGE_VERSION "${PROJECT_VERSION}+${stamp}.${digest}")
string(TIMESTAMP TAVRIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

configure_file("${TAVRIN_CHANGELOG_TEMPLATE}" "${TAVRIN_CHANGELOG}" @ONLY)
file(READ "${TAVRIN_DESCRIPTION_TEMPLATE}" description)
string(CONFIGURE "${description}" description @ONLY)
file(WRITE "${TAVRIN_PACKAGE_INFO}"
    "set(CPACK_PACKAGE_VERSION \"${TAVRIN_PACKAGE_VERSION}\")\n"
    "set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [==[${description}]==])\n")
