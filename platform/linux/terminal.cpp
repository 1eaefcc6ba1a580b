/*
 * Tells whether standard error is attached to a terminal, using isatty.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace vh::platform {

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace vh::platform
