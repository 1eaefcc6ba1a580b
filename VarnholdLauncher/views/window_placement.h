#pragma once

#include <QSizeF>

namespace vh {

// The window's default size on a screen whose usable area is `available`:
// two thirds of the width and almost three quarters of the height, kept
// between comfortable bounds, and never larger than the screen itself.
QSizeF defaultWindowSize(const QSizeF &available);

} // namespace vh
