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

#include <array>
#include <climits>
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

template <class record>
bool read_at(const std::string &file, size_t at, record &r)
{
	if (at > file.size() || file.size() - at < sizeof r)
		return false;
	std::memcpy(&r, file.data() + at, sizeof r);
	return true;
}

// The whole pages of the RELRO segment, as a loader protects them.
bool read_layout(const std::string &path, layout &l)
{
	const std::string file = read_file(path);
	ElfW(Ehdr) header{};
	if (!read_at(file, 0, header))
		return false;
	const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	bool found = false;
	for (size_t i = 0; i < header.e_phnum; ++i) {
		ElfW(Phdr) seg{};
		if (!read_at(file, header.e_phoff + i * header.e_phentsize,
			     seg))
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

// Starts the program traced and returns its memory map as it stands on
// entry to its first system call that writes; the program is killed there.
// Empty if the program could not be started so.
std::string map_at_first_write(const char *program, bool &traceable)
{
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, STDOUT_FILENO);
		if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
			_exit(126);
		execl(program, program, static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0); // stopped by its exec
	traceable = !(WIFEXITED(status) && WEXITSTATUS(status) == 126);
	std::string map;
	while (WIFSTOPPED(status) &&
	       ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) == 0 &&
	       waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
		std::istringstream call(proc_file(pid, "syscall"));
		long number = -1;
		call >> number;
		if (number == SYS_write || number == SYS_writev) {
			map = proc_file(pid, "maps");
			break;
		}
	}
	kill(pid, SIGKILL);
	waitpid(pid, &status, 0);
	return map;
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

	// Lines of "start-end perms offset device inode path", in hex.
	std::istringstream lines(map);
	std::string line;
	uintptr_t bias = 0;
	bool loaded = false;
	std::vector<std::string> writable;
	bool mapped = false;
	while (std::getline(lines, line)) {
		std::istringstream fields(line);
		uintptr_t start = 0;
		uintptr_t end = 0;
		char dash = 0;
		std::string perms;
		uintptr_t offset = 0;
		std::string device;
		std::string inode;
		std::string path;
		fields >> std::hex >> start >> dash >> end >> perms >> offset >>
			device >> inode >> path;
		if (path == real.data() && offset == 0 && !loaded) {
			bias = start - l.first_load;
			loaded = true;
		}
		if (loaded && start < bias + l.relro_end &&
		    end > bias + l.relro_start) {
			mapped = true;
			if (perms.find('w') != std::string::npos)
				writable.push_back(line);
		}
	}
	ASSERT_TRUE(loaded) << "the program is not in its map:\n" << map;
	EXPECT_TRUE(mapped) << "its RELRO pages are not mapped:\n" << map;
	EXPECT_EQ(writable, std::vector<std::string>{})
		<< "RELRO pages still writable";
}

} // namespace
