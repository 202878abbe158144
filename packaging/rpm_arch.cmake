# SPDX-License-Identifier: MIT
# salutation_rpm_arch(<Debian's architecture> <var>): RPM's name for the
# architecture, where RPM distributions ship it (Fedora, RHEL and openSUSE
# the first four, openSUSE's ports the last two); else nothing.
function(salutation_rpm_arch arch var)
	set(names amd64=x86_64 arm64=aarch64 ppc64el=ppc64le s390x=s390x
		i386=i686 armhf=armv7hl)
	list(FILTER names INCLUDE REGEX "^${arch}=")
	string(REGEX REPLACE ".*=" "" name "${names}")
	set(${var} "${name}" PARENT_SCOPE)
endfunction()
