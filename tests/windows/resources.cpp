// SPDX-License-Identifier: MIT
// resources FILE: what Windows reads of a program before it runs it, one
// "name=value" a line: its version information, through the API that the
// file properties use, and its manifest, through the activation context
// that the loader makes of it. Status 1 where either is missing.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t *text)
{
	const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0,
					     nullptr, nullptr);
	std::string out(static_cast<size_t>(size > 0 ? size : 1), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr,
			    nullptr);
	out.resize(out.size() - 1);
	return out;
}

void say(const char *name, const std::string &value)
{
	std::printf("%s=%s\n", name, value.c_str());
}

std::string four_parts(DWORD high, DWORD low)
{
	return std::to_string(HIWORD(high)) + "." +
	       std::to_string(LOWORD(high)) + "." +
	       std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

bool version_information(const wchar_t *path)
{
	DWORD ignored = 0;
	const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
	std::vector<unsigned char> block(size);
	if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data()))
		return false;
	void *value = nullptr;
	UINT length = 0;
	if (!VerQueryValueW(block.data(), L"\\", &value, &length) ||
	    length < sizeof(VS_FIXEDFILEINFO))
		return false;
	const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
	say("FILEVERSION",
	    four_parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
	say("PRODUCTVERSION",
	    four_parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS));

	// The strings in the first language the file gives, as Windows
	// shows them.
	if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value,
			    &length) ||
	    length < 2 * sizeof(WORD))
		return false;
	WORD language[2] = {};
	std::memcpy(language, value, sizeof language);
	for (const char *name :
	     {"FileDescription", "FileVersion", "InternalName",
	      "LegalCopyright", "OriginalFilename", "ProductName",
	      "ProductVersion"}) {
		wchar_t query[96];
		std::swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%hs",
			      language[0], language[1], name);
		if (VerQueryValueW(block.data(), query, &value, &length))
			say(name, utf8(static_cast<const wchar_t *>(value)));
	}
	return true;
}

bool manifest(const wchar_t *path)
{
	ACTCTXW request{};
	request.cbSize = sizeof request;
	request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
	request.lpSource = path;
	request.lpResourceName = MAKEINTRESOURCEW(1);
	const HANDLE context = CreateActCtxW(&request);
	if (context == INVALID_HANDLE_VALUE)
		return false;

	ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
	if (QueryActCtxW(0, context, nullptr,
			 RunlevelInformationInActivationContext, &level,
			 sizeof level, nullptr)) {
		static const char *const levels[] = {"unspecified", "asInvoker",
						     "highestAvailable",
						     "requireAdministrator"};
		say("requestedExecutionLevel",
		    level.RunLevel < ACTCTX_RUN_LEVEL_NUMBERS
			    ? levels[level.RunLevel]
			    : std::to_string(level.RunLevel));
		say("uiAccess", level.UiAccess != 0 ? "true" : "false");
	}

	// A count, then a GUID and a type for each system, each element
	// longer by a version on newer systems than the headers here know:
	// the size given tells which.
	SIZE_T size = 0;
	QueryActCtxW(0, context, nullptr,
		     CompatibilityInformationInActivationContext, nullptr, 0,
		     &size);
	std::vector<unsigned char> info(size < sizeof(DWORD) ? sizeof(DWORD)
							     : size);
	if (QueryActCtxW(0, context, nullptr,
			 CompatibilityInformationInActivationContext,
			 info.data(), info.size(), &size)) {
		DWORD count = 0;
		std::memcpy(&count, info.data(), sizeof count);
		size_t at = sizeof(DWORD);
		size_t step = sizeof(GUID) + sizeof(DWORD);
		if (count != 0 && size == 8 + count * 32) {
			at = 8;
			step = 32;
		}
		for (DWORD i = 0; i < count && at + step <= size;
		     ++i, at += step) {
			GUID id{};
			std::memcpy(&id, info.data() + at, sizeof id);
			wchar_t text[40];
			StringFromGUID2(id, text, 40);
			say("supportedOS", utf8(text));
		}
	}
	ReleaseActCtx(context);
	return true;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
	if (argc != 2) {
		std::fputs("usage: resources FILE\n", stderr);
		return 2;
	}
	// The lines as they are, not in CR LF.
	_setmode(_fileno(stdout), _O_BINARY);
	const bool version = version_information(argv[1]);
	const bool manifested = manifest(argv[1]);
	if (!version)
		std::fputs("resources: no version information\n", stderr);
	if (!manifested)
		std::fputs("resources: no manifest the loader accepts\n",
			   stderr);
	return version && manifested ? 0 : 1;
}
