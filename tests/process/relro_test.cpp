// SPDX-License-Identifier: MIT
// Full RELRO as the running program has it, not only as its headers ask:
// by its first write, the data that relocation wrote is read-only. The
// program is stopped there, under ptrace, and its memory map read.
#include <fcntl.h>
#include <link.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The host's ELF headers, which are the program's too.
using elf_header = ElfW(Ehdr);
using elf_segment = ElfW(Phdr);

// Addresses as the program's headers give them, before it is loaded.
struct layout {
	uintptr_t first_load = 0; // where the file's start is loaded
	uintptr_t relro_start = 0;
	uintptr_t relro_end = 0;
};

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in),
		std::istreambuf_iterator<char>()};
}

// Copies `size` bytes of the file from offset `at`, if it has them.
bool read_at(const std::string &file, size_t at, void *to, size_t size)
{
	const std::string bytes = file.substr(std::min(at, file.size()), size);
	if (bytes.size() != size)
		return false;
	std::memcpy(to, bytes.data(), size);
	return true;
}

// The whole pages of the RELRO segment, as a loader protects them.
bool read_layout(const std::string &path, layout &l)
{
	const std::string file = read_file(path);
	elf_header header{};
	if (!read_at(file, 0, &header, sizeof header))
		return false;
	const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	bool found = false;
	for (size_t i = 0; i < header.e_phnum; ++i) {
		elf_segment seg{};
		if (!read_at(file, header.e_phoff + i * header.e_phentsize,
			     &seg, sizeof seg))
			return false;
		if (seg.p_type == PT_LOAD && seg.p_offset == 0)
			l.first_load = seg.p_vaddr & ~(page - 1);
		if (seg.p_type == PT_GNU_RELRO) {
			l.relro_start = seg.p_vaddr & ~(page - 1);
			l.relro_end = (seg.p_vaddr + seg.p_memsz) & ~(page - 1);
			found = l.relro_end > l.relro_start;
		}
	}
	return found;
}

std::string proc_file(pid_t pid, const char *name)
{
	return read_file("/proc/" + std::to_string(pid) + "/" + name);
}

constexpr int untraceable = 126;
constexpr int not_started = 127;

// Starts the program traced and returns its memory map as it stands on
// entry to its first system call that writes; the program is killed there.
// Empty if it never writes; traceable is cleared if ptrace is not permitted.
std::string map_at_first_write(const char *program, bool &traceable)
{
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, STDOUT_FILENO);
		if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
			_exit(untraceable);
		execl(program, program, static_cast<char *>(nullptr));
		_exit(not_started);
	}
	int status = 0;
	waitpid(pid, &status, 0); // stopped by its exec
	traceable = !(WIFEXITED(status) && WEXITSTATUS(status) == untraceable);
	// System-call stops tell themselves apart from signals, which are
	// passed on: a program that crashes ends, and the test with it.
	ptrace(PTRACE_SETOPTIONS, pid, nullptr, long{PTRACE_O_TRACESYSGOOD});
	constexpr int syscall_stop = SIGTRAP | 0x80;
	long signal = 0;
	std::string map;
	while (WIFSTOPPED(status) &&
	       ptrace(PTRACE_SYSCALL, pid, nullptr, signal) == 0 &&
	       waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
		signal =
			WSTOPSIG(status) == syscall_stop ? 0 : WSTOPSIG(status);
		std::istringstream call(proc_file(pid, "syscall"));
		long number = -1;
		call >> number;
		if (signal == 0 &&
		    (number == SYS_write || number == SYS_writev)) {
			map = proc_file(pid, "maps");
			break;
		}
	}
	kill(pid, SIGKILL);
	waitpid(pid, &status, 0);
	return map;
}

// One line of a memory map: "start-end perms offset device inode path".
struct mapping {
	uintptr_t start = 0;
	uintptr_t end = 0;
	std::string perms;
	uintptr_t offset = 0;
	std::string path;
	std::string line;
};

std::vector<mapping> parse_map(const std::string &map)
{
	std::vector<mapping> all;
	std::istringstream lines(map);
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream fields(line);
		mapping m;
		char dash = 0;
		std::string device;
		std::string inode;
		fields >> std::hex >> m.start >> dash >> m.end >> m.perms >>
			m.offset >> device >> inode;
		// The rest of the line, spaces and all, is the path.
		std::getline(fields >> std::ws, m.path);
		m.line = line;
		all.push_back(m);
	}
	return all;
}

// The mappings that hold the program's RELRO pages, placed by where the
// start of its file is loaded. None if the program is not in the map.
std::vector<mapping> relro_of(const std::vector<mapping> &all,
			      const std::string &path, const layout &l)
{
	const auto head =
		std::find_if(all.begin(), all.end(), [&path](const mapping &m) {
			return m.path == path && m.offset == 0;
		});
	if (head == all.end())
		return {};
	const uintptr_t start = head->start - l.first_load + l.relro_start;
	const uintptr_t end = head->start - l.first_load + l.relro_end;
	std::vector<mapping> found;
	std::copy_if(all.begin(), all.end(), std::back_inserter(found),
		     [start, end](const mapping &m) {
			     return m.start < end && m.end > start;
		     });
	return found;
}

TEST(relro, relocated_data_is_read_only_when_it_writes)
{
	layout l;
	ASSERT_TRUE(read_layout(SALUTATION_BIN, l))
		<< SALUTATION_BIN << " has no RELRO segment";
	std::array<char, PATH_MAX> real{};
	ASSERT_NE(realpath(SALUTATION_BIN, real.data()), nullptr);

	bool traceable = true;
	const std::string map = map_at_first_write(SALUTATION_BIN, traceable);
	if (!traceable)
		GTEST_SKIP() << "ptrace is not permitted here";
	ASSERT_NE(map, "") << "no write seen";

	const std::vector<mapping> relro =
		relro_of(parse_map(map), real.data(), l);
	ASSERT_FALSE(relro.empty()) << "its RELRO pages are not in its map:\n"
				    << map;
	for (const mapping &m : relro)
		EXPECT_EQ(m.perms.find('w'), std::string::npos)
			<< "writable: " << m.line;
}

} // namespace
