// The table for every char value: the four letters get their forms, every
// other code gets the remark.
#include <climits>
#include <string_view>

#include <gtest/gtest.h>

#include "salutation.hpp"

namespace {

struct row {
	std::string_view codes;
	std::string_view line;
};

constexpr row forms[] = {
        {"Mm", "Postovani,"},
        {"Ff", "Postovana,"},
};
constexpr std::string_view remark = "Hm a kaj se onda pise,";

std::string_view expected(char gender)
{
	for (const row &r : forms)
		if (r.codes.find(gender) != std::string_view::npos)
			return r.line;
	return remark;
}

TEST(table, every_char_value_gets_its_row)
{
	for (int value = CHAR_MIN; value <= CHAR_MAX; ++value) {
		const char gender = static_cast<char>(value);
		EXPECT_EQ(salutation(gender), expected(gender))
		        << "code 0x" << std::hex << (value & 0xFF);
	}
}

} // namespace
