#include "platform/Classes.h"

#include <algorithm>

namespace {

char AsciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

} // namespace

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
        if (SameName(component->Name, AName))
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
