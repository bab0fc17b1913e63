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

bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The first of them that is set; nullptr when none is.
const char* named_locale(const char* lc_all, const char* lc_ctype, const char* lang)
{
    return is_set(lc_all) ? lc_all : is_set(lc_ctype) ? lc_ctype : is_set(lang) ? lang : nullptr;
}

} // namespace

bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang)
{
    const char* locale = named_locale(lc_all, lc_ctype, lang);
    return locale != nullptr && codeset_is_utf8(locale);
}

bool locale_names_c(const char* lc_all, const char* lc_ctype, const char* lang)
{
    const char* locale = named_locale(lc_all, lc_ctype, lang);
    return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}
