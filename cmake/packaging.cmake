# Packages of the installed programs, manual pages and README: a .tar.gz and a Debian package
# (see the package preset). The Debian package's dependencies come from dpkg-shlibdeps, and it
# carries a changelog made from NEWS and the licence in Debian's machine-readable form, as Debian
# wants of every package.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The quadra authors")
set(CPACK_PACKAGE_CONTACT "The quadra authors <consoletools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console programs: a single-element finder and diagonal-sum dialogues")
# Lines of a Debian description are kept short; CPack indents them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "loner finds the value that occurs once in a built-in sequence by folding"
    "it with exclusive-or. quadra asks for the order of two square matrices,"
    "reads them, writes them back row by row and writes the sum of each one's"
    "diagonal; quadra-mono does the same for one matrix.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian package packs the project's sources, so it is not a native one: its version is
# the project's followed by the package's revision, and its changelog is changelog.Debian.gz
# (a native package's would be changelog.gz).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

# The changelog, from NEWS (cmake/news.cmake, included by the project).
debian_changelog_from_news(${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_NAME} ${PROJECT_VERSION}
    ${CPACK_DEBIAN_PACKAGE_RELEASE} "${CPACK_PACKAGE_CONTACT}" changelog_text)
set(changelog ${PROJECT_BINARY_DIR}/changelog.Debian)
# Written through a copy that changes only with its text, so that it is compressed again only
# then.
file(WRITE ${changelog}.new "${changelog_text}")
configure_file(${changelog}.new ${changelog} COPYONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${GZIP} -9 -n -c ${changelog} > ${changelog}.gz
    DEPENDS ${changelog}
    COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${changelog}.gz)
# In the Debian package only: the tarball is no Debian package.
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
# The licence as Debian wants it, in its machine-readable form, made from LICENSE
# (cmake/licence.cmake, included by the project).
string(CONCAT copyright_text
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n\n"
    "Files: *\nCopyright: ${licence_copyright}\nLicense: Expat\n${licence_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright.new "${copyright_text}")
configure_file(${PROJECT_BINARY_DIR}/copyright.new ${PROJECT_BINARY_DIR}/copyright COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
# Stripped programs lose the compilers' notes (.comment) too, as Debian's own packages do.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(program $<TARGET_FILE_NAME:loner> $<TARGET_FILE_NAME:quadra>
            $<TARGET_FILE_NAME:quadra-mono>)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()")
configure_file(${CMAKE_CURRENT_LIST_DIR}/package-settings.cmake.in
    ${PROJECT_BINARY_DIR}/package-settings.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package-settings.cmake)

include(CPack)
