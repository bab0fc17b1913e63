// Log lines carry the time of the call; tests check the stamp's form and then compare the rest.
#pragma once

#include <regex>
#include <string>

inline std::string without_stamps(const std::string& log)
{
    static const std::regex stamp("(^|\n)(.) \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                  "[0-2]\\d:[0-5]\\d:[0-6]\\d VELR ");
    return std::regex_replace(log, stamp, "$1$2 STAMP VELR ");
}
