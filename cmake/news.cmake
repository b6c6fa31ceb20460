# What is made from NEWS: the day of the newest version, which the manual pages carry, and the
# Debian package's changelog, with an entry for each version, newest first, dated by the day
# that NEWS gives it; so the same sources make the same files.
#
#   newest_news_version(NEWS_FILE OUT_VERSION OUT_DATE)
#   debian_changelog_from_news(NEWS_FILE PACKAGE VERSION REVISION MAINTAINER OUT_TEXT)
#
# A version's heading in NEWS is "## VERSION (YYYY-MM-DD)"; its items are lines that begin
# "- ", continued on lines that begin with two blanks, none longer than 78 characters, so that
# the changelog's stay within Debian's 80. Lines before the first heading are NEWS's own
# preface. The newest version must be the project's.
set(news_heading "^## ([0-9.]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")

# The days from 1970-01-01 to a civil date from 1970 on: counted in years that begin in March,
# so that a leap day ends its year, and in eras of 400 years, as the Gregorian calendar repeats.
function(days_of_date year month day out)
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
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${out} ${days} PARENT_SCOPE)
endfunction()

# The date of a changelog's trailer line, midnight UTC of the day: "Thu, 31 Dec 2026 00:00:00
# +0000". 1970-01-01 was a Thursday.
function(changelog_date_of year month day out)
    # Without leading zeros, which math() would not take for decimal.
    string(REGEX REPLACE "^0" "" month "${month}")
    string(REGEX REPLACE "^0" "" day "${day}")
    days_of_date(${year} ${month} ${day} days)
    math(EXPR weekday "(${days} + 4) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    list(GET weekdays ${weekday} weekday_name)
    math(EXPR month_index "${month} - 1")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET months ${month_index} month_name)
    if(day LESS 10)
        set(day "0${day}")
    endif()
    set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# NEWS's lines; file(STRINGS) gives them as a list, which a lone bracket would run lines
# together in.
function(news_lines news out)
    file(STRINGS ${news} lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "[][]")
            message(FATAL_ERROR "${news}: a line holds a bracket, which it can't: ${line}")
        endif()
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(newest_news_version news out_version out_date)
    news_lines(${news} lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "${news_heading}")
            set(${out_version} ${CMAKE_MATCH_1} PARENT_SCOPE)
            set(${out_date} "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${news} has no heading \"## VERSION (YYYY-MM-DD)\"")
endfunction()

function(debian_changelog_from_news news package version revision maintainer out)
    newest_news_version(${news} newest newest_date)
    if(NOT newest STREQUAL version)
        message(FATAL_ERROR "${news} begins with version ${newest}, not the project's ${version}")
    endif()
    news_lines(${news} lines)
    set(text "")
    set(trailer "")
    foreach(line IN LISTS lines)
        string(LENGTH "${line}" length)
        if(line MATCHES "${news_heading}")
            string(APPEND text "${trailer}")
            string(APPEND text "${package} (${CMAKE_MATCH_1}-${revision}) unstable; ")
            string(APPEND text "urgency=medium\n\n")
            changelog_date_of(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
            set(trailer "\n -- ${maintainer}  ${date}\n\n")
        elseif(trailer STREQUAL "" OR line STREQUAL "")
            continue()  # the preface, and the blank lines between versions
        elseif(length GREATER 78)
            message(FATAL_ERROR "${news}: a line is longer than 78 characters: ${line}")
        elseif(line MATCHES "^- (.*)$")
            string(APPEND text "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  (.*)$")
            string(APPEND text "    ${CMAKE_MATCH_1}\n")
        else()
            message(FATAL_ERROR "${news}: a line is neither a version's heading, an item "
                "(\"- \") nor an item's continuation (two blanks): ${line}")
        endif()
    endforeach()
    # One blank line between entries, none after the last.
    string(APPEND text "${trailer}")
    string(REGEX REPLACE "\n\n$" "\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
