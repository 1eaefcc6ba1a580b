/*
 * Paints a fixed title and, beneath it, the build text handed to the constructor. Both text areas
 * are worked out from the current window size at every paint, so the pair stays centred after a
 * resize.
 */
#include "game_window.h"

#include <QFont>
#include <QPainter>

namespace vh::demo {

using namespace Qt::StringLiterals;

GameWindow::GameWindow(QString build)
    : m_build(std::move(build))
{
    setTitle(u"Varnhold"_s);
    resize(640, 400);
}

void GameWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(QPoint(), size()), QColor(0x12, 0x14, 0x1a));

    QRect upper(0, 0, width(), height() / 2 + 10);
    QFont title = painter.font();
    title.setPixelSize(48);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(QColor(0xf2, 0xe6, 0xd0));
    painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, u"Varnhold"_s);

    // At a height of 400 the title sits on y = 210 and this area runs from 224 to 400, leaving a
    // 14-pixel gap.
    QRect lower(0, height() / 2 + 24, width(), height() / 2 - 24);
    QFont body = painter.font();
    body.setPixelSize(15);
    body.setWeight(QFont::Normal);
    painter.setFont(body);
    painter.setPen(QColor(0xa8, 0xad, 0xb8));
    painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop, m_build);
}

} // namespace vh::demo
