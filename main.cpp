// SPDX-License-Identifier: MIT
// salutation - write the formal salutation for the addressee's gender.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "salutation.hpp"

int main()
{
	const char gender = ' ';

	// A buffered write fails only when it reaches the device, so flush here
	// while a failure can still change the exit status.
	if (std::puts(salutation(gender)) == EOF ||
	    std::fflush(stdout) == EOF) {
		// A failure to say why has nowhere left to be reported.
		const char *why = std::strerror(errno);
		(void)std::fputs("salutation: write error: ", stderr);
		(void)std::fputs(why, stderr);
		(void)std::fputs("\n", stderr);
		return 1;
	}
	return 0;
}
