// The console texts that only the driver prints.
#pragma once

#include <cstddef>

void print_banner();
void show_usage();
// The options, one line each, after the usage text that --help shows.
void show_options();
// The separator lines of the console: width bytes of the PC code page's horizontal line.
void print_separator(std::size_t width);
