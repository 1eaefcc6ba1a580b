import QtQuick

// The window backdrop: the background colour, a faint accent glow rising
// from below the bottom edge, and a soft light from the top.
//
// Both are smooth gradients, so they are painted at a quarter of the size and
// scaled up: the picture is the same to the eye, and the canvas's image (held
// twice, as the canvas and as its texture) is a sixteenth of a full one.
Item {
    id: backdrop

    readonly property int reduction: 4

    Canvas {
        id: canvas
        // One small pixel more on every side: scaling blends the outermost
        // pixels with what lies beyond them, and that must be off the window.
        x: -backdrop.reduction
        y: -backdrop.reduction
        width: Math.ceil(backdrop.width / backdrop.reduction) + 2
        height: Math.ceil(backdrop.height / backdrop.reduction) + 2
        scale: backdrop.reduction
        transformOrigin: Item.TopLeft
        smooth: true
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            // Drawn in the window's coordinates.
            ctx.scale(1 / backdrop.reduction, 1 / backdrop.reduction)
            ctx.translate(backdrop.reduction, backdrop.reduction)
            const width = backdrop.width
            const height = backdrop.height
            const margin = backdrop.reduction
            ctx.fillStyle = Theme.bg
            ctx.fillRect(-margin, -margin, width + 2 * margin, height + 2 * margin)

            const cx = width * 0.42
            const cy = height * 1.08
            const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, 760)
            glow.addColorStop(0, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16))
            glow.addColorStop(1, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0))
            ctx.fillStyle = glow
            ctx.fillRect(-margin, -margin, width + 2 * margin, height + 2 * margin)

            const light = ctx.createLinearGradient(width / 2, 0, width / 2, height * 0.35)
            light.addColorStop(0, Qt.rgba(1, 1, 1, 0.035))
            light.addColorStop(1, Qt.rgba(1, 1, 1, 0))
            ctx.fillStyle = light
            ctx.fillRect(-margin, -margin, width + 2 * margin, height + 2 * margin)
        }
    }
}
