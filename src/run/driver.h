// The console texts that only the driver prints.
#pragma once

#include <cstddef>

void print_banner();
void show_usage();
