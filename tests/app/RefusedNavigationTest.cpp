// The main window built with a portal address that the web view refuses: the refusal shows in the
// error box, the rest of the create handler is skipped, and the window opens all the same.

#include "app/Unit1.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(RefusedNavigation, ShowsOneErrorBoxLeavesTheCatalogueEmptyAndTheWindowStillOpens) {
    guitest::ClearBoxes();
    TForm1* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(guitest::Boxes().size(), 1u);
    EXPECT_EQ(guitest::Boxes()[0].Kind, TMessageBoxKind::Error);
    EXPECT_EQ(guitest::Boxes()[0].Title, "tarvenox");
    EXPECT_NE(guitest::Boxes()[0].Text.find("http:///"), std::string::npos) << guitest::Boxes()[0].Text;

    EXPECT_EQ(form->down->Items()->Count(), 0);
    EXPECT_EQ(Application->MainForm(), form);
    EXPECT_TRUE(guitest::ShowAndWait(form));
    EXPECT_TRUE(form->Window()->isVisible());
    EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet2);
    EXPECT_EQ(form->StatusBar1->Panels()->Items(1)->Text(), "Nie pobieram żadnego pliku");
    // The press finds no focused row.
    form->Button1->Click();
    EXPECT_EQ(form->pobieraj->Worker, nullptr);
    EXPECT_EQ(guitest::Boxes().size(), 1u);
    delete form;
}

} // namespace
