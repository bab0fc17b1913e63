// The one way every run ends.
#include "run/run.h"

#include <cstdlib>

void finish(std::int16_t code)
{
    log_message(1, "END, VELOR/2 0.8");
    std::exit(code);
}
