// Whether a locale's name says UTF-8: the same rule on every platform, so it is tested everywhere.
#include "platform/platform.h"

#include <cctype>
#include <cstring>

namespace {

// A locale name is language_TERRITORY.codeset@modifier; "UTF-8", "utf8" and the like all
// name the same codeset.
bool codeset_is_utf8(const char* locale)
{
    const char* dot = std::strchr(locale, '.');
    if (dot == nullptr) {
        return false;
    }
    constexpr char utf8[] = "utf8";
    std::size_t matched = 0;
    for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
        if (*p == '-') {
            continue;
        }
        if (matched == sizeof utf8 - 1 || std::tolower(static_cast<unsigned char>(*p)) != utf8[matched]) {
            return false;
        }
        ++matched;
    }
    return matched == sizeof utf8 - 1;
}

} // namespace

bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang)
{
    const auto is_set = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    const char* locale = is_set(lc_all) ? lc_all : (is_set(lc_ctype) ? lc_ctype : lang);
    return is_set(locale) && codeset_is_utf8(locale);
}
