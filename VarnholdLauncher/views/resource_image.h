#pragma once

#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vh {

// A small PNG from the resources, read on the spot and drawn at the item's
// size with mipmaps. Qt Quick's Image would serve too, but its first use
// starts a reader thread and loads every image format plugin to pick a
// reader, which is most of the memory a one-icon window spends on images.
class ResourceImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    // A resource path (":/..." or "qrc:/...") of a PNG.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)

public:
    explicit ResourceImage(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool ready() const { return !m_image.isNull(); }

signals:
    void sourceChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QString m_source;
    QImage m_image;
    bool m_imageDirty = false;
};

} // namespace vh
