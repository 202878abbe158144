// SPDX-License-Identifier: MIT
// The table for every char value: the four letters get their forms, every
// other code gets the remark.
#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "salutation.hpp"

namespace {

// The letters that have a formal form, each with it.
constexpr std::array<std::pair<char, std::string_view>, 4> forms{{
	{'M', "Postovani,"},
	{'m', "Postovani,"},
	{'F', "Postovana,"},
	{'f', "Postovana,"},
}};
constexpr std::string_view remark = "Hm a kaj se onda pise,";

std::string_view expected(char gender)
{
	const auto *form = std::find_if(
		forms.begin(), forms.end(),
		[gender](const auto &f) { return f.first == gender; });
	return form == forms.end() ? remark : form->second;
}

TEST(table, every_char_value_gets_its_row)
{
	for (int value = CHAR_MIN; value <= CHAR_MAX; ++value) {
		const char gender = static_cast<char>(value);
		EXPECT_EQ(salutation(gender), expected(gender))
			<< "code 0x" << std::hex
			<< +static_cast<unsigned char>(gender);
	}
}

} // namespace
