// SPDX-License-Identifier: MIT
// salutation - write the formal salutation for the addressee's gender.
// Only the C library: on musl the program is built with no C++ library.
#include <errno.h>
#include <stdio.h>

#include "diagnostic.hpp"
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

	// A failure to say why has nowhere left to be reported.
	diagnostic("write error", errno,
		   [](const char *line) { (void)fputs(line, stderr); });
	return 1;
}
