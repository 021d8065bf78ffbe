/*
 * Keeps a growing list of Qt ids rather than interface pointers; At fills it in index order, so
 * asking for part 3 first makes parts 0 to 2 as well.
 */
#include "platform/widgets/AccessibleParts.h"

TAccessibleParts::~TAccessibleParts() {
    for (QAccessible::Id id : FIds)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* TAccessibleParts::At(int Index) {
    while (FIds.size() <= static_cast<size_t>(Index))
        FIds.push_back(QAccessible::registerAccessibleInterface(FMake(static_cast<int>(FIds.size()))));
    return QAccessible::accessibleInterface(FIds[static_cast<size_t>(Index)]);
}

int TAccessibleParts::IndexOf(const QAccessibleInterface* Part) const {
    // Interfaces are matched by address.
    for (size_t i = 0; i < FIds.size(); ++i)
        if (QAccessible::accessibleInterface(FIds[i]) == Part)
            return static_cast<int>(i);
    return -1;
}
