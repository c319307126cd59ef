/*
 * Holds pictures as pixmaps and turns a key colour into real transparency as they enter an image
 * list. AddMasked draws the converted picture onto an entry of the list's size, and GetBitmap
 * later hands that entry out with the transparency already in it.
 */
#include "toolkit/widgets/TGraphics.h"
#include "toolkit/types/Index.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

namespace qv {

bool TBitmap::LoadFromFile(const QString& path) {
    QPixmap pixmap;
    // Loading into a local keeps the current picture when the file can't be read.
    if (!pixmap.load(path)) {
        return false;
    }
    m_pixmap = pixmap;
    return true;
}

QPixmap TBitmap::WithTransparency(const QPixmap& pixmap, const TColor& transparent) {
    if (pixmap.isNull() || !transparent.isValid()) {
        return pixmap;
    }
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // The mask drops the alpha byte, so a pixel matches on red, green and blue alone, however
    // opaque it is.
    const QRgb key = transparent.rgb() & 0x00FFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == key) {
                line[x] = 0;
            }
        }
    }
    return QPixmap::fromImage(image);
}

TImageList::TImageList(QObject* owner, const QString& name) : QObject(owner) {
    setObjectName(name);
    RegisterComponent(this);
}

int TImageList::AddMasked(const TBitmap& bitmap, const TColor& transparent) {
    // Every entry has the list's size; a smaller picture sits at the top left, as on the
    // desktop, and the rest stays transparent.
    QPixmap entry(Width, Height);
    // A new QPixmap starts with undefined contents, so it must be cleared before a smaller or
    // empty picture leaves parts uncovered.
    entry.fill(Qt::transparent);
    if (!bitmap.Empty()) {
        QPainter painter(&entry);
        painter.drawPixmap(0, 0, TBitmap::WithTransparency(bitmap.Pixmap(), transparent));
    }
    m_images.push_back(entry);
    return Count() - 1;
}

bool TImageList::GetBitmap(int index, TBitmap& bitmap) const {
    if (index < 0 || index >= Count()) {
        return false;
    }
    bitmap.SetPixmap(m_images.at(qv::Index(index)));
    return true;
}

TImage::TImage(QWidget* parent, const QString& name) : TControl<QLabel>(parent, name) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::SetPicture(const TBitmap& picture) {
    m_picture = picture;
    setPixmap(picture.Pixmap());
}

} // namespace qv
