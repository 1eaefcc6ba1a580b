#include "graphics_backend.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace vh {

namespace {

// The GL_RENDERER text of a context made the way Qt Quick makes its own, or
// nothing when none can be made current.
std::optional<QByteArray> openGLRenderer()
{
    QOffscreenSurface surface;
    surface.setFormat(QSurfaceFormat::defaultFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = context.functions()->glGetString(GL_RENDERER);
    std::optional<QByteArray> renderer;
    if (name)
        renderer = QByteArray(reinterpret_cast<const char *>(name));
    context.doneCurrent();
    return renderer;
}

bool onDisplayPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

} // namespace

bool drawsInSoftware(const std::optional<QByteArray> &renderer)
{
    if (!renderer)
        return true;
    // Mesa names its processor rasterisers in the renderer text:
    // "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer"
    // (swrast).
    const QByteArray name = renderer->toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("software rasterizer")
        || name.contains("swrast");
}

bool chooseGraphicsBackend()
{
    static const bool software = [] {
        if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")
            || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
            return false;
        if (!onDisplayPlatform() || !drawsInSoftware(openGLRenderer()))
            return false;
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    return software;
}

} // namespace vh
