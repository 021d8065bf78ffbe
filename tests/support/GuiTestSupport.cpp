/*
 * Gives the window tests a running application and ways to see what it did. An environment
 * registered during static initialization creates the application before the first test and points
 * its message box hook at a shared list, which Boxes reads and ClearBoxes empties. That list lives
 * across tests, so a test that counts boxes has to clear it first. The accessibility log works
 * through a file-wide pointer to the current log, because Qt takes a plain function as its update
 * handler.
 */
#include "tests/support/GuiTestSupport.h"

#include <QPixmap>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace guitest {

namespace {

// Built on first use, so it does not depend on the order in which static objects are initialized.
std::vector<MessageBox>& RecordedBoxes() {
    static std::vector<MessageBox> boxes;
    return boxes;
}

// One application object, as the program has, named as the program's file would name it.
class ApplicationEnvironment final : public ::testing::Environment {
public:
    // The argument data is static because Qt needs argc and argv to stay valid as long as the
    // application object lives.
    void SetUp() override {
        static char program[] = "/usr/local/bin/tarvenox";
        static char* argv[] = {program, nullptr};
        static int argc = 1;
        FApplication = std::make_unique<TApplication>(argc, argv);
        TApplication::MessageBoxHook = [](TMessageBoxKind Kind, const std::string& Title,
                                          const std::string& Text) {
            RecordedBoxes().push_back({Kind, Title, Text});
        };
    }
    // The application is destroyed here, while main is still running, and not among the static
    // objects at exit.
    void TearDown() override {
        TApplication::MessageBoxHook = nullptr;
        FApplication.reset();
    }

private:
    std::unique_ptr<TApplication> FApplication;
};

// The initializer is what matters: it registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const Registered =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

const std::vector<MessageBox>& Boxes() {
    return RecordedBoxes();
}
void ClearBoxes() {
    RecordedBoxes().clear();
}

std::unique_ptr<TForm> MakeForm(int ClientWidth, int ClientHeight) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsSingle);
    form->SetClientWidth(ClientWidth);
    form->SetClientHeight(ClientHeight);
    return form;
}

// The sheets also get Form as their owner; the loop order is the order in which they join the page
// control.
TPageControl* AddWindowPages(TForm* Form) {
    auto* pages = new TPageControl(Form);
    pages->SetParent(Form);
    pages->SetAlign(alClient);
    for (const char* caption : {"Velquoria", "Downloader", "My Games"}) {
        auto* page = new TTabSheet(Form);
        page->SetCaption(caption);
        page->SetPageControl(pages);
    }
    return pages;
}

// Setting the ratio does not rescale any pixels, and RGB32 leaves no transparency to take into
// account when colours are compared.
QImage Grab(QWidget* Widget) {
    QPixmap pixmap = Widget->grab();
    pixmap.setDevicePixelRatio(1);
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// Each wait has its own 10 seconds, so a failure can take up to 20; the second is skipped when the
// window is never exposed.
bool ShowAndWait(TForm* Form) {
    Form->Show();
    Form->Window()->activateWindow();
    return QTest::qWaitForWindowExposed(Form->Window(), 10000) &&
           QTest::qWaitForWindowActive(Form->Window(), 10000);
}

bool Near(QColor A, QColor B, int Tolerance) {
    return std::abs(A.red() - B.red()) <= Tolerance && std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

namespace {

// Only one log can receive events at a time; a second one would take over from the first, and its
// destructor would leave none.
AccessibleEventLog* CurrentLog = nullptr;

// Qt sends no accessibility event until assistive technology is said to be on, which the offscreen
// platform never says by itself; Qt's own tests switch it on the same way.
QPlatformAccessibility* PlatformAccessibility() {
    QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
    return platform != nullptr ? platform->accessibility() : nullptr;
}

} // namespace

// The handler is in place before accessibility is switched on, so events sent by the switching
// itself are caught too.
AccessibleEventLog::AccessibleEventLog() {
    CurrentLog = this;
    QAccessible::installUpdateHandler(&AccessibleEventLog::Handle);
    if (QPlatformAccessibility* a = PlatformAccessibility()) {
        FWasActive = a->isActive();
        a->setActive(true);
    }
}

// Puts back the active state found at construction, so that one test does not change what the next
// one sees.
AccessibleEventLog::~AccessibleEventLog() {
    if (QPlatformAccessibility* a = PlatformAccessibility())
        a->setActive(FWasActive);
    QAccessible::installUpdateHandler(nullptr);
    CurrentLog = nullptr;
}

std::vector<AccessibleEvent> AccessibleEventLog::Of(QAccessible::Event Type) const {
    std::vector<AccessibleEvent> of;
    for (const AccessibleEvent& e : FEvents)
        if (e.Type == Type)
            of.push_back(e);
    return of;
}

// Name and text are copied now, since the object may change or be gone when the test looks. An
// event without an interface is still recorded, with NoRole and empty strings.
void AccessibleEventLog::Handle(QAccessibleEvent* Event) {
    if (CurrentLog == nullptr)
        return;
    QAccessibleInterface* object = Event->accessibleInterface();
    AccessibleEvent e{Event->type(), object != nullptr ? object->role() : QAccessible::NoRole,
                      object != nullptr ? object->text(QAccessible::Name) : QString(),
                      object != nullptr ? object->text(QAccessible::Value) : QString(), QVariant()};
    // Only an event of this type has the class that the cast relies on.
    if (Event->type() == QAccessible::ValueChanged)
        e.Value = static_cast<QAccessibleValueChangeEvent*>(Event)->value();
    // Recorded before the callback runs, so OnEvent already finds the event in Events(). It gets
    // the local copy, which stays valid even if it clears the log.
    CurrentLog->FEvents.push_back(e);
    if (CurrentLog->OnEvent)
        CurrentLog->OnEvent(e, object);
}

// Lightness runs from 0 to 255; values from 80 to 175 count as neither dark nor light.
bool IsDark(QColor C) {
    return C.lightness() < 80;
}
bool IsLight(QColor C) {
    return C.lightness() > 175;
}

} // namespace guitest
