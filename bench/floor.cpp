// SPDX-License-Identifier: MIT
// The floor: the least that any program writing the line can cost. No C
// library and no start-up code, only the kernel's two calls, on x86-64 Linux.
namespace {

constexpr char line[] = "Hm a kaj se onda pise,\n";
constexpr long sys_write = 1;
constexpr long sys_exit_group = 231;

} // namespace

extern "C" [[noreturn]] void _start()
{
	long ret = sys_write;
	__asm__ volatile("syscall"
			 : "+a"(ret)
			 : "D"(1), "S"(line), "d"(sizeof line - 1)
			 : "rcx", "r11", "memory");
	__asm__ volatile("syscall" : : "a"(sys_exit_group), "D"(0));
	__builtin_unreachable();
}
