#pragma once
// The parts of a widget that are no widgets of their own (a status bar's panels, a tab bar's tabs), as
// assistive technology sees them: each made when first asked for, registered with Qt, and unregistered
// when the list goes.

#include <QAccessible>
#include <functional>
#include <vector>

class TAccessibleParts {
public:
    using MakePart = std::function<QAccessibleInterface*(int Index)>;

    explicit TAccessibleParts(MakePart Make) : FMake(std::move(Make)) {}
    ~TAccessibleParts();
    TAccessibleParts(const TAccessibleParts&) = delete;
    TAccessibleParts& operator=(const TAccessibleParts&) = delete;

    // The part at Index, which the caller has checked against the widget's count.
    QAccessibleInterface* At(int Index);
    // Where Part stands among those made so far; -1 when it is none of them.
    int IndexOf(const QAccessibleInterface* Part) const;

private:
    MakePart FMake;
    std::vector<QAccessible::Id> FIds;
};
