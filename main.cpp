// SPDX-License-Identifier: MIT
// salutation - write the formal salutation for the addressee's gender.
// Only the C library: on musl the program is built with no C++ library.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "salutation.hpp"

int main()
{
	const char gender = ' ';

	// The line reaches the device only when standard output is flushed,
	// and some file systems report a failed write only at close, so both
	// are checked: the Windows C runtime's fclose hides a failed flush.
	errno = 0;
	if (puts(salutation(gender)) != EOF && fflush(stdout) != EOF &&
	    fclose(stdout) != EOF)
		return 0;

	// One line in one write, which cannot interleave with other output on
	// a shared standard error. A failure that gave no reason gets none,
	// rather than "Success". A reason too long is cut, not the newline.
	const int why = errno;
	constexpr size_t size = 128;
	char line[size] = "salutation: write error";
	if (why != 0) {
		strncat(line, ": ", size - strlen(line) - 2);
		strncat(line, strerror(why), size - strlen(line) - 2);
	}
	strncat(line, "\n", size - strlen(line) - 1);
	// A failure to say why has nowhere left to be reported.
	(void)fputs(line, stderr);
	return 1;
}
