// SPDX-License-Identifier: MIT
// The one form of the program's complaints: "salutation: <what>: <reason>",
// on one line, written whole in one go, so that it cannot interleave with
// other output on a shared standard error.
#ifndef DIAGNOSTIC_HPP
#define DIAGNOSTIC_HPP

#include <stddef.h>
#include <string.h>

// Hands say() the line for <what>, with the reason errno <why> gives; a
// failure that gave no reason gets none, rather than "Success". A reason
// too long is cut, not the newline. The line is built here, in a buffer of
// a size the compiler sees, so that the fortified string functions check
// every write into it.
template <typename Say> void diagnostic(const char *what, int why, Say say)
{
	constexpr size_t size = 128;
	char line[size] = "salutation: ";
	strncat(line, what, size - strlen(line) - 2);
	if (why != 0) {
		strncat(line, ": ", size - strlen(line) - 2);
		strncat(line, strerror(why), size - strlen(line) - 2);
	}
	strncat(line, "\n", size - strlen(line) - 1);
	say(static_cast<const char *>(line));
}

#endif
