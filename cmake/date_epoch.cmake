# SPDX-License-Identifier: MIT
# salutation_date_epoch(<date> <var>): the seconds since 1970 of a date as a
# changelog writes it, "Sun, 13 Dec 2026 12:00:00 +0000"; empty if it is not
# such a date.
function(salutation_date_epoch date var)
	set(${var} "" PARENT_SCOPE)
	if(NOT date MATCHES "^[A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
		return()
	endif()
	set(d ${CMAKE_MATCH_1})
	set(y ${CMAKE_MATCH_3})
	set(seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
	set(offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
	set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
	list(FIND months "${CMAKE_MATCH_2}" m)
	if(m LESS 0)
		return()
	endif()
	# Days since 1970 in the civil calendar, counting years from March so
	# that a leap day ends its year.
	math(EXPR m "${m} + 1")
	if(m LESS_EQUAL 2)
		math(EXPR y "${y} - 1")
	endif()
	math(EXPR era "${y} / 400")
	math(EXPR yoe "${y} - ${era} * 400")
	math(EXPR doy "(153 * ((${m} + 9) % 12) + 2) / 5 + ${d} - 1")
	math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
	math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400 + ${seconds} - ${offset}")
	set(${var} ${epoch} PARENT_SCOPE)
endfunction()
