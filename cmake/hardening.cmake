# Hardening for the salutation target.
include(CheckCXXSourceCompiles)

target_compile_options(salutation PRIVATE -fstack-protector-strong)
# The fortified functions need the optimiser to see buffer sizes.
target_compile_definitions(salutation PRIVATE
	$<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

if(WIN32)
	# Everything from the compiler linked in: the program needs no DLL that
	# not every Windows has. Relocatable and with a non-executable stack.
	target_link_options(salutation PRIVATE
		-static LINKER:--dynamicbase LINKER:--nxcompat)
	return()
endif()

target_link_options(salutation PRIVATE LINKER:-z,relro LINKER:-z,now)

# Starting is all this program does, so a static PIE is the fastest form that
# keeps address randomisation: no dynamic loader, no shared libraries to map
# and relocate.
if(SALUTATION_STATIC)
	set(CMAKE_REQUIRED_FLAGS -fPIE)
	set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
	check_cxx_source_compiles([[
		#include <cstdio>
		int main() { return std::puts("") == EOF; }
	]] SALUTATION_CAN_LINK_STATIC_PIE)
	unset(CMAKE_REQUIRED_FLAGS)
	unset(CMAKE_REQUIRED_LINK_OPTIONS)
	if(NOT SALUTATION_CAN_LINK_STATIC_PIE)
		message(STATUS "salutation: the toolchain cannot link a static PIE; linking an ordinary PIE")
	endif()
endif()

if(SALUTATION_STATIC AND SALUTATION_CAN_LINK_STATIC_PIE)
	# Not POSITION_INDEPENDENT_CODE: its -pie would undo -static-pie.
	target_compile_options(salutation PRIVATE -fPIE)
	target_link_options(salutation PRIVATE -static-pie)
else()
	include(CheckPIESupported)
	check_pie_supported()
	set_target_properties(salutation PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
