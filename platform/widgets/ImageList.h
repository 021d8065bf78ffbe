#pragma once
// A list of equally sized images, each with a transparency mask, that controls show by index.

#include "platform/core/Classes.h"
#include "platform/widgets/ControlTypes.h"

#include <QIcon>
#include <QPixmap>
#include <functional>
#include <map>
#include <vector>

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* AOwner);
    ~TImageList() override;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }

    // Adds an image of the list's size and returns its index. An image without transparency of its
    // own gets a mask from its bottom-left pixel's colour. Raises EInvalidOperation for a missing image
    // or one of another size.
    int Add(const QPixmap& Image);
    int Count() const noexcept { return static_cast<int>(FImages.size()); }
    QPixmap Image(int Index) const;
    QIcon Icon(int Index) const;

    // Controls that show the list's images are told of changes and of the list's end.
    void AddChangeLink(const void* Client, std::function<void(bool Destroyed)> Notify);
    void RemoveChangeLink(const void* Client);

private:
    void Changed(bool Destroyed);

    int FWidth = 16;
    int FHeight = 16;
    std::vector<QPixmap> FImages;
    std::map<const void*, std::function<void(bool)>> FLinks;
};
