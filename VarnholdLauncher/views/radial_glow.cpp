/*
 * Paints a round gradient into a small square image, uploads it as a texture and stretches that
 * over the item. setColor only marks the texture stale and asks for a repaint; updatePaintNode
 * does the rebuilding, called by the scene graph while the GUI thread is blocked, so it can read
 * the item's fields without a lock.
 */
#include "radial_glow.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGTexture>

namespace vh {

namespace {

QImage glowImage(const QColor &color)
{
    constexpr int side = RadialGlow::textureSide;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QPointF centre(side / 2.0, side / 2.0);
    // The radius is half the side, 32 for a side of 64, so the corners lie past the last stop and
    // stay clear.
    QRadialGradient gradient(centre, side / 2.0);
    QColor clear = color;
    clear.setAlphaF(0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, clear);
    painter.fillRect(image.rect(), gradient);
    return image;
}

} // namespace

RadialGlow::RadialGlow(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RadialGlow::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_colorDirty = true;
    emit colorChanged();
    update();
}

QSGNode *RadialGlow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    // A new colour is a new texture; the node that owns the old one goes.
    if (m_colorDirty || width() <= 0 || height() <= 0) {
        delete node;
        node = nullptr;
    }
    if (width() <= 0 || height() <= 0)
        return nullptr;
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        node->setTexture(window()->createTextureFromImage(glowImage(m_color)));
        // Cleared only once the new texture exists: a colour set while the item has no size stays
        // pending.
        m_colorDirty = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace vh
