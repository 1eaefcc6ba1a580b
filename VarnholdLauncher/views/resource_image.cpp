#include "resource_image.h"

#include <QImageReader>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace vh {

ResourceImage::ResourceImage(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void ResourceImage::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    QString path = source;
    if (path.startsWith(QLatin1String("qrc:")))
        path = path.mid(3);
    // The format is named and not guessed, so the reader is the built-in one
    // and no plugin is loaded to be asked whether it knows the file.
    m_image = QImage();
    if (!path.isEmpty()) {
        QImageReader reader(path, "PNG");
        reader.setAutoDetectImageFormat(false);
        m_image = reader.read();
    }
    if (!path.isEmpty() && m_image.isNull())
        qWarning("ResourceImage: cannot read %s", qPrintable(source));
    m_imageDirty = true;
    emit sourceChanged();
    update();
}

QSGNode *ResourceImage::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    // A new picture is a new texture; the node that owns the old one goes.
    if (m_imageDirty || m_image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        node = nullptr;
    }
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return nullptr;
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(window()->createTextureFromImage(m_image, QQuickWindow::TextureHasMipmaps));
        node->setFiltering(QSGTexture::Linear);
        node->setMipmapFiltering(QSGTexture::Linear);
        m_imageDirty = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace vh
