#include "Morvo/Kit/AppIcon.h"

#include "Morvo/Kit/Cards.h"
#include "Morvo/Kit/Theme.h"

#include <QPainter>
#include <QPixmap>

namespace morvo {

QImage applicationIconImage(int size) {
    const double side = static_cast<double>(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, side, side);
    // The mark's own square is a light wash of the accent; on its own it would vanish on a light
    // panel, so it sits on the window's background as it does in the sidebar.
    painter.fillPath(roundedRect(tile, side * 0.29), Theme::background.resolve(AppAppearance::dark));
    MorvoMark::paint(painter, tile, side, AppAppearance::dark);
    painter.end();
    return image;
}

QIcon applicationIcon() {
    QIcon rendered;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) rendered.addPixmap(QPixmap::fromImage(applicationIconImage(size)));
    return QIcon::fromTheme(QString::fromLatin1(applicationId), rendered);
}

}  // namespace morvo
