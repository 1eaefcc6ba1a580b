#pragma once

#include <QRasterWindow>
#include <QString>

namespace vh::demo {

// The game's one window: its name and the build it is, on the launcher's dark
// background.
class GameWindow : public QRasterWindow {
public:
    explicit GameWindow(QString build);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_build;
};

} // namespace vh::demo
