#pragma once

// Whether a program's output goes to a person at a terminal, so that it may
// draw progress lines that redraw themselves.

namespace vh::platform {

bool standardErrorIsTerminal();

} // namespace vh::platform
