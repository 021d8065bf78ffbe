#include "platform/core/Classes.h"

#include "platform/core/SysUtils.h"

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    if (FOwner)
        FOwner->RemoveComponent(this);
    // Each owned component takes itself off the list as it goes, so one that an earlier one deleted
    // is not met again.
    while (!FComponents.empty())
        delete FComponents.back();
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty())
        return nullptr;
    for (TComponent* component : FComponents)
        if (SameText(component->Name, AName))
            return component;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    // Searched from the end: the owner's destructor removes the last one first.
    const auto found = std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
    if (found != FComponents.rend())
        FComponents.erase(std::next(found).base());
    AComponent->FOwner = nullptr;
}
