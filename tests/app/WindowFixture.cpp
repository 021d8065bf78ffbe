/*
 * Gives each test its own window, current directory, recorded bell and loopback proxy, and undoes
 * these changes afterwards. SetUp swaps TForm1::PlaySound for RecordSound before it creates the
 * form. Clicks go to the real widgets, and the waits run events until a condition holds or 20
 * seconds pass.
 */
#include "tests/app/WindowFixture.h"

#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace guitest {

using namespace std::chrono_literals;

std::vector<SoundCall> WindowFixture::Sounds;
TForm1* WindowFixture::Current = nullptr;

void WindowFixture::SetUp() {
    ASSERT_TRUE(FDir.isValid());
    FOldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    ClearBoxes();
    Sounds.clear();
    FSavedPlaySound = TForm1::PlaySound;
    TForm1::PlaySound = &RecordSound;
    Application->CreateForm(Form);
    Current = Form;
    ASSERT_TRUE(ShowAndWait(Form));
}

// The form goes first, while the server and the recorder are still in place for whatever its
// destruction does.
void WindowFixture::TearDown() {
    delete Form;
    Form = nullptr;
    Current = nullptr;
    Server.reset();
    unsetenv("http_proxy");
    TForm1::PlaySound = FSavedPlaySound;
    QDir::setCurrent(FOldDir);
}

void WindowFixture::StartServer() {
    Server = std::make_unique<tvtest::TestHttpServer>(0);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(Server->port());
    setenv("http_proxy", proxy.c_str(), 1);
}

bool WindowFixture::RecordSound(const char* Sound, void* Module, uint32_t Flags) {
    // The second panel's text is copied during the call, so a test can tell which status was
    // showing when the bell rang.
    Sounds.push_back({Sound != nullptr ? Sound : "(null)", Module, Flags,
                      Current != nullptr ? Current->StatusBar1->Panels()->Items(1)->Text() : ""});
    return true;
}

void WindowFixture::ClickRow(int Row) {
    QTreeWidget* tree = Form->down->Tree();
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree. The row must exist.
    const QRect r = tree->visualItemRect(tree->topLevelItem(Row));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

void WindowFixture::ClickDownload() {
    QTest::mouseClick(Form->Button1->Button(), Qt::LeftButton);
}

bool WindowFixture::WaitForStatus(const std::string& Text) {
    return tvtest::ProcessEventsUntil([&] { return Status(1) == Text; }, 20s);
}

bool WindowFixture::WaitIdle() {
    return tvtest::ProcessEventsUntil([&] { return Form->pobieraj->Worker == nullptr; }, 20s);
}

std::string WindowFixture::FileContents(const std::string& Name) {
    // A missing file reads as an empty string, just as an empty one does; FileExists tells them
    // apart.
    std::ifstream in(Name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WindowFixture::FileExists(const std::string& Name) {
    return QFile::exists(QString::fromStdString(Name));
}

} // namespace guitest
