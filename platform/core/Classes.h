#pragma once
// The object model the window and the download component are built on: objects, components that own
// other components, and event references (an object plus one of its methods).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

// A reference to a handler method of an object. It is raised only when assigned, that is when its
// handler's code is set; raising an unassigned event is a programming error.
template <typename... Args>
class TEvent {
public:
    TEvent() = default;
    template <class T, class Owner>
    TEvent(T* object, void (Owner::*method)(Args...))
        : FData(object), FCode([object, method](Args... args) { (object->*method)(args...); }) {}

    // A handler that is not a method, for tools and tests.
    static TEvent FromFunction(std::function<void(Args...)> code, const void* data = nullptr) {
        TEvent e;
        e.FData = data;
        e.FCode = std::move(code);
        return e;
    }

    bool Assigned() const noexcept { return static_cast<bool>(FCode); }
    const void* Data() const noexcept { return FData; }
    void operator()(Args... args) const { FCode(args...); }

private:
    const void* FData = nullptr;
    std::function<void(Args...)> FCode;
};

using TNotifyEvent = TEvent<TObject*>;

// A component lives under an owner, which disposes of it with itself (last inserted first).
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return FOwner; }
    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    // Finds an owned component by name (case-insensitive, as component names are); null when none.
    TComponent* FindComponent(const std::string& AName) const;

    std::string Name;
    intptr_t Tag = 0;

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};
