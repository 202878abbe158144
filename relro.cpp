// SPDX-License-Identifier: MIT
// Full RELRO for the static PIE on musl. A dynamic loader makes the
// relocated data read-only once it is relocated; musl's static start-up
// relocates the program but leaves that data writable. This does the
// loader's part before main runs.
#include <link.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/mman.h>

namespace {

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
		// A program whose protection cannot be applied does not run,
		// as with a dynamic loader.
		if (end > first && mprotect(pages, end - first, PROT_READ) != 0)
			abort();
	}
	return 1; // the first object is the program itself
}

[[gnu::constructor]] void relro()
{
	dl_iterate_phdr(protect, nullptr);
}

} // namespace
