// SPDX-License-Identifier: MIT
// The rows pinned at compile time: a broken table stops every build, the
// cross-compiled one included, before any test has to run.
#include <string_view>

#include "salutation.hpp"

namespace {

constexpr std::string_view masculine = "Postovani,";
constexpr std::string_view feminine = "Postovana,";
constexpr std::string_view remark = "Hm a kaj se onda pise,";

static_assert(salutation('M') == masculine);
static_assert(salutation('m') == masculine);
static_assert(salutation('F') == feminine);
static_assert(salutation('f') == feminine);
static_assert(salutation(' ') == remark);
static_assert(salutation('\0') == remark);
static_assert(salutation('N') == remark);
static_assert(salutation('\xCD') == remark); // 'M' with the high bit set
static_assert(salutation('\xC6') == remark); // 'F' with the high bit set

} // namespace
