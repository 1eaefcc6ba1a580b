#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vh {

// A soft round glow filling the item: `color` at the centre fading evenly to
// nothing at the edge. Drawn from a small texture made once and stretched,
// which a smooth gradient allows; it costs a few kilobytes however large the
// item is, where a painted canvas of the window's size costs megabytes.
class RadialGlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit RadialGlow(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The side of the texture the glow is stretched from.
    static constexpr int textureSide = 64;

signals:
    void colorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QColor m_color = Qt::white;
    bool m_colorDirty = true;
};

} // namespace vh
