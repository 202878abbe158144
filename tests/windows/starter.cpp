// SPDX-License-Identifier: MIT
// starter HANDLES PROGRAM: starts PROGRAM as a Windows parent does, with the
// standard handles it gives a child: input, output and error each as the
// letter of HANDLES for it says, `-` the starter's own, `c` none at all, `r` a
// file of the starter's opened for reading only. Ends with PROGRAM's exit
// status, or 125 where it cannot start it. Under Wine, this is the only
// way to give a program such handles: a Unix descriptor closed under Wine
// is soon one of Wine's own files, and one opened read-only still gives a
// handle that may write.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// A new empty file, opened for reading only, that a child may inherit.
HANDLE read_only_file(std::wstring &name)
{
	wchar_t folder[MAX_PATH] = L"";
	wchar_t file[MAX_PATH] = L"";
	if (GetTempPathW(MAX_PATH, folder) == 0 ||
	    GetTempFileNameW(folder, L"sal", 0, file) == 0)
		return INVALID_HANDLE_VALUE;
	name = file;
	SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr,
				      TRUE};
	return CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, &inherited,
			   OPEN_EXISTING, 0, nullptr);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
	if (argc != 3 || std::wcslen(argv[1]) != 3 ||
	    std::wcsspn(argv[1], L"-cr") != 3) {
		std::fputs("usage: starter HANDLES PROGRAM, HANDLES three of - "
			   "c r\n",
			   stderr);
		return 125;
	}
	const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
			      STD_ERROR_HANDLE};
	HANDLE handles[3] = {};
	std::wstring files[3];
	for (int i = 0; i < 3; ++i) {
		if (argv[1][i] == L'-')
			handles[i] = GetStdHandle(ids[i]);
		else if (argv[1][i] == L'r' &&
			 (handles[i] = read_only_file(files[i])) ==
				 INVALID_HANDLE_VALUE)
			return 125;
	}

	STARTUPINFOW start{};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = handles[0];
	start.hStdOutput = handles[1];
	start.hStdError = handles[2];
	PROCESS_INFORMATION process{};
	std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
	if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, TRUE, 0,
			    nullptr, nullptr, &start, &process))
		return 125;
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD status = 125;
	GetExitCodeProcess(process.hProcess, &status);
	for (int i = 0; i < 3; ++i) {
		if (!files[i].empty()) {
			CloseHandle(handles[i]);
			DeleteFileW(files[i].c_str());
		}
	}
	return static_cast<int>(status);
}
