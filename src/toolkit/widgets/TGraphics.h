#pragma once

#include "toolkit/widgets/TColors.h"
#include "toolkit/widgets/TControl.h"

#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <optional>
#include <vector>

namespace qv {

// A picture: a pixmap with the colour that counts as see-through.
// A picture. The pixmap exists only once a picture is set, so a bitmap may be declared before
// the application object exists (the unit-level day pictures are), which a QPixmap may not.
class TBitmap {
public:
    TBitmap() = default;
    explicit TBitmap(const QPixmap& pixmap) : m_pixmap(pixmap) {}
    QPixmap Pixmap() const { return m_pixmap ? *m_pixmap : QPixmap(); }
    void SetPixmap(const QPixmap& pixmap) { m_pixmap = pixmap; }
    bool Empty() const { return !m_pixmap || m_pixmap->isNull(); }
    int Width() const { return m_pixmap ? m_pixmap->width() : 0; }
    int Height() const { return m_pixmap ? m_pixmap->height() : 0; }
    // Loads from a file or a Qt resource path (":/..."); false when nothing could be read.
    bool LoadFromFile(const QString& path);
    void Assign(const TBitmap& other) { m_pixmap = other.m_pixmap; }
    // The picture with every pixel of the colour made transparent.
    static QPixmap WithTransparency(const QPixmap& pixmap, const TColor& transparent);

private:
    std::optional<QPixmap> m_pixmap;
};

// A list of pictures of one size; without a size of its own it takes the desktop's 16 x 16.
class TImageList : public QObject {
public:
    TImageList(QObject* owner, const QString& name);
    int Width = 16;
    int Height = 16;
    TColor BkColor = clNone;
    // Adds a picture with its transparent colour; returns its index.
    int AddMasked(const TBitmap& bitmap, const TColor& transparent);
    int Count() const { return static_cast<int>(m_images.size()); }
    // Copies entry `index` into `bitmap`; false for an index the list does not hold.
    bool GetBitmap(int index, TBitmap& bitmap) const;

private:
    std::vector<QPixmap> m_images;
};

class TImage : public TControl<QLabel> {
public:
    TImage(QWidget* parent, const QString& name);
    const TBitmap& Picture() const { return m_picture; }
    void SetPicture(const TBitmap& picture);

private:
    TBitmap m_picture;
};

} // namespace qv
