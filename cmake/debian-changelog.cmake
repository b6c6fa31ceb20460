# The Debian package's changelog, made from NEWS: an entry for each of its versions, newest
# first, dated by the day that NEWS gives it, so that the same sources make the same file.
#
#   debian_changelog_from_news(NEWS_FILE PACKAGE REVISION MAINTAINER OUT_VARIABLE)
#
# A version's heading in NEWS is "## VERSION (YYYY-MM-DD)"; its items are lines that begin
# "- ", continued on lines that begin with two blanks. The newest version must be the
# project's.

# Seconds from 1970-01-01 to midnight, UTC, of a civil date from 1970 on: the days counted in
# years that begin in March, so that a leap day ends its year, and in eras of 400 years, as the
# Gregorian calendar repeats.
function(epoch_of_date year month day out)
    # Without leading zeros, which math() would not take for decimal.
    string(REGEX REPLACE "^0+" "" month "${month}")
    string(REGEX REPLACE "^0+" "" day "${day}")
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month_from_march "${month} + 9")
    else()
        math(EXPR month_from_march "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
        "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR seconds "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The date of a changelog's trailer line for a day of NEWS.
function(changelog_date_of year month day out)
    epoch_of_date(${year} ${month} ${day} epoch)
    # string(TIMESTAMP) gives SOURCE_DATE_EPOCH's time where it is set.
    set(builder_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${builder_epoch}")
    set(${out} "${date}" PARENT_SCOPE)
endfunction()

function(debian_changelog_from_news news package revision maintainer out)
    file(STRINGS ${news} lines)
    set(text "")
    set(trailer "")
    set(newest "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9.]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)$")
            if(newest STREQUAL "")
                set(newest ${CMAKE_MATCH_1})
            endif()
            string(APPEND text "${trailer}")
            string(APPEND text "${package} (${CMAKE_MATCH_1}-${revision}) unstable; ")
            string(APPEND text "urgency=medium\n\n")
            changelog_date_of(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
            set(trailer "\n -- ${maintainer}  ${date}\n\n")
        elseif(line MATCHES "^- (.*)$")
            string(APPEND text "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  (.*)$" AND NOT trailer STREQUAL "")
            string(APPEND text "    ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR
            "NEWS begins with version \"${newest}\", not the project's ${PROJECT_VERSION}")
    endif()
    # One blank line between entries, none after the last.
    string(APPEND text "${trailer}")
    string(REGEX REPLACE "\n\n$" "\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
