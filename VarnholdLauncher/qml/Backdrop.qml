import QtQuick

// The window backdrop: the background colour, a faint accent glow rising
// from below the bottom edge, and a soft light from the top.
Canvas {
    id: backdrop
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = Theme.bg
        ctx.fillRect(0, 0, width, height)

        const cx = width * 0.42
        const cy = height * 1.08
        const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, 760)
        glow.addColorStop(0, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16))
        glow.addColorStop(1, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0))
        ctx.fillStyle = glow
        ctx.fillRect(0, 0, width, height)

        const light = ctx.createLinearGradient(width / 2, 0, width / 2, height * 0.35)
        light.addColorStop(0, Qt.rgba(1, 1, 1, 0.035))
        light.addColorStop(1, Qt.rgba(1, 1, 1, 0))
        ctx.fillStyle = light
        ctx.fillRect(0, 0, width, height)
    }
}
