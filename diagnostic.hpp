// SPDX-License-Identifier: MIT
// The one form of the program's complaints: "salutation: <what>: <reason>",
// on one line, written whole in one go, so that it cannot interleave with
// other output on a shared standard error.
#ifndef DIAGNOSTIC_HPP
#define DIAGNOSTIC_HPP

#include <stddef.h>
#include <string.h>

constexpr size_t diagnostic_size = 128;

// The line for <what>, with the reason errno <why> gives; a failure that
// gave no reason gets none, rather than "Success". A reason too long is
// cut, not the newline.
inline void diagnostic(char (&line)[diagnostic_size], const char *what, int why)
{
	strcpy(line, "salutation: ");
	strncat(line, what, diagnostic_size - strlen(line) - 2);
	if (why != 0) {
		strncat(line, ": ", diagnostic_size - strlen(line) - 2);
		strncat(line, strerror(why),
			diagnostic_size - strlen(line) - 2);
	}
	strncat(line, "\n", diagnostic_size - strlen(line) - 1);
}

#endif
