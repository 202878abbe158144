// SPDX-License-Identifier: MIT
// The table for every char value, at compile time: the four letters get
// their forms and every other code the remark, or no build of the program,
// for any target, gets made.
#include <climits>
#include <string_view>

#include "salutation.hpp"

namespace {

constexpr std::string_view masculine = "Postovani,";
constexpr std::string_view feminine = "Postovana,";
constexpr std::string_view remark = "Hm a kaj se onda pise,";

constexpr std::string_view expected(char gender)
{
	if (gender == 'M' || gender == 'm')
		return masculine;
	if (gender == 'F' || gender == 'f')
		return feminine;
	return remark;
}

// The first code whose line is not the expected one, as an unsigned byte;
// one past the last byte if there is none.
constexpr int first_wrong_code()
{
	for (int value = CHAR_MIN; value <= CHAR_MAX; ++value) {
		const auto gender = static_cast<char>(value);
		if (salutation(gender) != expected(gender))
			return static_cast<unsigned char>(gender);
	}
	return UCHAR_MAX + 1;
}

static_assert(first_wrong_code() == UCHAR_MAX + 1,
	      "a gender code gets the wrong line: evaluate first_wrong_code()");

} // namespace
