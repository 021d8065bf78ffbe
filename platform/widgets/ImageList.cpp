/*
 * Stores pixmaps of one fixed size and tells linked clients about changes. Callbacks are kept by
 * client address, and Changed runs them with false after an addition and with true from the
 * destructor, when clients must drop their pointer to the list.
 */
#include "platform/widgets/ImageList.h"

#include <QBitmap>
#include <QImage>

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

TImageList::~TImageList() {
    Changed(true);
}

int TImageList::Add(const QPixmap& Image) {
    if (Image.isNull())
        throw EInvalidOperation("Invalid image");
    if (Image.width() != FWidth || Image.height() != FHeight)
        throw EInvalidOperation(Format("Invalid image size: %dx%d, the list holds %dx%d", Image.width(),
                                       Image.height(), FWidth, FHeight));
    // Works on a copy, so the caller's pixmap gets no mask. The size check above guarantees that
    // the pixel at (0, 15) of a 16x16 image exists.
    QPixmap image = Image;
    if (!image.hasAlphaChannel())
        image.setMask(image.createMaskFromColor(image.toImage().pixelColor(0, FHeight - 1), Qt::MaskInColor));
    FImages.push_back(image);
    Changed(false);
    return Count() - 1;
}

QPixmap TImageList::Image(int Index) const {
    // An index out of range gives a null pixmap, which Icon turns into an empty icon.
    if (Index < 0 || Index >= Count())
        return QPixmap();
    return FImages[static_cast<size_t>(Index)];
}

QIcon TImageList::Icon(int Index) const {
    const QPixmap image = Image(Index);
    return image.isNull() ? QIcon() : QIcon(image);
}

void TImageList::AddChangeLink(const void* Client, std::function<void(bool)> Notify) {
    // Linking the same client again replaces its callback.
    FLinks[Client] = std::move(Notify);
}

void TImageList::RemoveChangeLink(const void* Client) {
    FLinks.erase(Client);
}

void TImageList::Changed(bool Destroyed) {
    // A client may unlink itself while told.
    const auto links = FLinks;
    for (const auto& [client, notify] : links)
        notify(Destroyed);
}
