#pragma once

// Which of Qt Quick's backends draws the window.
//
// Where OpenGL itself is drawn by the processor (Mesa's llvmpipe or softpipe:
// virtual machines, remote and virtual displays, machines without a working
// driver), an OpenGL frame costs the processor the whole window, and an
// animated spinner asks for such a frame as often as the display allows.
// Qt Quick's software backend draws the same scene with the processor too,
// but repaints only the region that changed. Where no OpenGL context can be
// made at all, the software backend is the one that can draw.

#include <QByteArray>

#include <optional>

namespace vh {

// Whether a renderer named `renderer` (OpenGL's GL_RENDERER text) draws in
// software; no renderer (no context could be made) counts as software.
bool drawsInSoftware(const std::optional<QByteArray> &renderer);

// Chooses the software backend for the windows of this process when the
// platform's OpenGL draws in software. Asks OpenGL once, on a display
// platform (X11 or Wayland) and only when neither QT_QUICK_BACKEND nor
// QSG_RHI_BACKEND names a backend; later calls keep the first answer. Call
// it after the application object exists and before the first window.
// Returns whether the software backend was chosen.
bool chooseGraphicsBackend();

} // namespace vh
