# What is read from LICENSE: its copyright line's holder and year (licence_copyright), which
# every program's --version prints, and its text behind the title and that line
# (licence_text) as Debian's machine-readable copyright file wants it, every line led by a blank
# and an empty one written " ." (cmake/packaging.cmake).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
set(licence_copyright "")
set(licence_text "")
foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
        if(NOT licence_copyright STREQUAL "")
            message(FATAL_ERROR "LICENSE: more than one copyright line, which the copyright file "
                "would have to sort out")
        endif()
        set(licence_copyright "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
        if(NOT licence_text STREQUAL "")
            string(APPEND licence_text " .\n")
        endif()
    elseif(NOT licence_copyright STREQUAL "")
        string(APPEND licence_text " ${line}\n")
    endif()
endforeach()
# The programs and the copyright file name the licence MIT (Expat, in Debian's words), which
# LICENSE must then be.
if(NOT licence_text MATCHES "^ Permission is hereby granted, free of charge,")
    message(FATAL_ERROR "LICENSE: no copyright line followed by the MIT licence's text")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
