# Packages of the installed programs, manual pages and README: a .tar.gz and a Debian package
# (see the package preset). The Debian package's dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The consoletools developers")
set(CPACK_PACKAGE_CONTACT "The consoletools developers <consoletools@localhost>")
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

include(CPack)
