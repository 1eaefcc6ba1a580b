#include "VarnholdLauncher/views/window_placement.h"

#include <algorithm>

namespace vh {

QSizeF defaultWindowSize(const QSizeF &available)
{
    const qreal w = available.width();
    const qreal h = available.height();
    // The lower bounds give way to a small screen: a window larger than the
    // screen could not be used at all.
    const qreal width = std::min(w, std::max(std::min(w * 0.66, 1440.0), 980.0));
    const qreal height = std::min(h, std::max(std::min(h * 0.72, 900.0), 640.0));
    return {width, height};
}

} // namespace vh
