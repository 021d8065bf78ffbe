// The controls from the keyboard: a focused button pressed by Enter or Space, and a page control's
// pages switched by Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp wherever its focus is.

#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"
#include "tests/support/GuiTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A key and what it should lead to: whether the button is pressed, or which page is in front.
struct KeyRow {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Expected;
};

TEST(ButtonKeys, EnterAndSpacePressTheFocusedButtonAndOtherKeysDoNot) {
    const KeyRow rows[] = {
        {"return", Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"space", Qt::Key_Space, Qt::NoModifier, 1},
        {"ctrl_return", Qt::Key_Return, Qt::ControlModifier, 0},
        {"letter", Qt::Key_A, Qt::NoModifier, 0},
    };
    auto form = guitest::MakeForm(400, 300);
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetCaption("Pobierz!");
    bool pressed = false;
    // The handler captures the flag by reference and only sets it, so the test sees that a click
    // came, not how many.
    button->OnClick = TNotifyEvent::FromFunction([&](TObject*) { pressed = true; });
    ASSERT_TRUE(guitest::ShowAndWait(form.get()));
    button->SetFocus();
    // Without the focus the key rows would not test a focused button, so the test stops here.
    ASSERT_TRUE(button->Focused());
    for (const KeyRow& r : rows) {
        // Cleared for each row, or the press from "space" would still be set when "ctrl_return"
        // expects none.
        pressed = false;
        QTest::keyClick(button->Button(), r.Key, r.Modifiers);
        EXPECT_EQ(pressed, r.Expected != 0) << r.Name;
    }
}

class PageKeys : public ::testing::Test {
protected:
    void SetUp() override {
        Form = guitest::MakeForm(400, 300);
        Pages = guitest::AddWindowPages(Form.get());
        List = new TListView(Form.get());
        // The list sits on page 1, the middle one of three, so from the start there is a page to
        // step to on either side.
        List->SetParent(Pages->Pages(1));
        List->SetAlign(alClient);
        Pages->SetActivePage(Pages->Pages(1));
        Form->ApplyTabOrder();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // shown form.
        ASSERT_TRUE(guitest::ShowAndWait(Form.get()));
    }

    // Gives -1 when no page is in front, which matches none of the expected indexes and so fails
    // the comparison.
    int Active() const { return Pages->ActivePage() != nullptr ? Pages->ActivePage()->PageIndex() : -1; }

    // The smart pointer holds the form for the length of one test. The two pointers below are
    // plain references to controls on it and are not deleted here.
    std::unique_ptr<TForm> Form;
    TPageControl* Pages = nullptr;
    TListView* List = nullptr;
};

TEST_F(PageKeys, CtrlKeysStepThroughThePagesRoundTheEndsWhereverTheFocusIsInTheControl) {
    // Each row goes on from the page the row before reached. From page 1 the path is 2, 0, 2, 1,
    // 2, 1, 0, 1, and the last key, without Ctrl, must leave page 1 in front. Shift+Tab is sent as
    // Key_Backtab, the key Qt reports for that combination.
    const KeyRow steps[] = {
        {"ctrl_tab", Qt::Key_Tab, Qt::ControlModifier, 2},
        {"ctrl_tab_round", Qt::Key_Tab, Qt::ControlModifier, 0},
        {"ctrl_shift_tab_round", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {"ctrl_shift_tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"ctrl_pgdn", Qt::Key_PageDown, Qt::ControlModifier, 2},
        {"ctrl_pgup", Qt::Key_PageUp, Qt::ControlModifier, 1},
        {"ctrl_pgup_round", Qt::Key_PageUp, Qt::ControlModifier, 0},
        {"ctrl_pgdn_round_back", Qt::Key_PageDown, Qt::ControlModifier, 1},
        {"plain_pgdn", Qt::Key_PageDown, Qt::NoModifier, 1},
    };
    for (bool fromList : {true, false}) {
        // Puts both rounds at the start the table assumes, and brings the list's page to the front
        // before the list is asked to take the focus.
        Pages->SetActivePage(Pages->Pages(1));
        if (fromList)
            List->SetFocus();
        else
            Pages->SetFocus();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        for (const KeyRow& s : steps) {
            // Read anew for each key, because a page switch can hide the widget that had the
            // focus, and the next key must go to the one that has it now.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << s.Name;
            QTest::keyClick(focus, s.Key, s.Modifiers);
            EXPECT_EQ(Active(), s.Expected) << s.Name << (fromList ? " from the list" : " from the tabs");
            // The focus stays in the control: on the tabs when its page went away.
            EXPECT_TRUE(Pages->Widget()->isAncestorOf(QApplication::focusWidget())) << s.Name;
        }
    }
}

} // namespace
