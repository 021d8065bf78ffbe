#pragma once
// An event filter that hands a widget's events to a function, for controls that react to what happens
// to their widgets (resizes, focus, closing) without subclassing them. It only looks: the event goes on
// to the widget whatever the function does.

#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

class TWidgetWatch final : public QObject {
public:
    TWidgetWatch(QObject* Target, std::function<void(QEvent*)> OnEvent) : FOnEvent(std::move(OnEvent)) {
        Target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
        FOnEvent(Event);
        return false;
    }

private:
    std::function<void(QEvent*)> FOnEvent;
};
