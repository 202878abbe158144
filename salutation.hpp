// SPDX-License-Identifier: MIT
// The salutation table: the line that greets a person by their gender code.
#ifndef SALUTATION_HPP
#define SALUTATION_HPP

// The whole char is compared, case by case: only these four letters have a
// formal form, so every other code, bytes above 0x7F included, gets the remark.
constexpr const char *salutation(char gender) noexcept
{
	switch (gender) {
	case 'M':
	case 'm':
		return "Postovani,";
	case 'F':
	case 'f':
		return "Postovana,";
	default:
		return "Hm a kaj se onda pise,";
	}
}

#endif
