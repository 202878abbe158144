// SPDX-License-Identifier: MIT
// Full RELRO for the static PIE on musl. A dynamic loader makes the
// relocated data read-only once it is relocated; musl's static start-up
// relocates the program but leaves that data writable. This does the
// loader's part before main runs.
#include <errno.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include "diagnostic.hpp"

namespace {

// The status a dynamic loader ends with when it cannot start a program.
constexpr int not_started = 127;

// A program whose protection cannot be applied does not run: as a dynamic
// loader does, it says why and ends, before main.
[[noreturn]] void unprotected(int why)
{
	// A failure to say why has nowhere left to be reported.
	diagnostic("cannot make relocated data read-only", why,
		   [](const char *line) {
			   (void)write(STDERR_FILENO, line, strlen(line));
		   });
	_exit(not_started);
}

int protect(dl_phdr_info *info, size_t /*size*/, void * /*data*/)
{
	const ElfW(Addr) page = getauxval(AT_PAGESZ);
	for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
		// NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
		const ElfW(Phdr) &seg = info->dlpi_phdr[i];
		if (seg.p_type != PT_GNU_RELRO)
			continue;
		// Only whole pages: the segment ends on a page boundary, and
		// the page it starts in holds nothing else that is written.
		const ElfW(Addr) start = info->dlpi_addr + seg.p_vaddr;
		const ElfW(Addr) first = start & ~(page - 1);
		const ElfW(Addr) end = (start + seg.p_memsz) & ~(page - 1);
		// The pages are an address, not an object of ours.
		// NOLINTNEXTLINE(*-reinterpret-cast,performance-no-int-to-ptr)
		void *pages = reinterpret_cast<void *>(first);
		if (end > first && mprotect(pages, end - first, PROT_READ) != 0)
			unprotected(errno);
	}
	return 1; // the first object is the program itself
}

[[gnu::constructor]] void relro()
{
	dl_iterate_phdr(protect, nullptr);
}

} // namespace
