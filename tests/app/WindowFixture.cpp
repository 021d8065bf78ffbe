/*
 * Gives GUI tests a shown main window in a directory of its own, driven by mouse clicks and
 * bounded waits. Setting up replaces state shared by the whole process, such as the current
 * directory and the sound function, and tearing down undoes it. The waits turn the event loop
 * until their condition holds, the download can no longer bring it, or 20 seconds pass. A check
 * installed for the length of a test watches whether routines handed to the UI thread still run.
 */
#include "tests/app/WindowFixture.h"

#include "platform/core/HandOver.h"
#include "platform/core/testing/ThreadTesting.h"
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

// Static because the sound function is a plain pointer, whose calls carry no fixture to record
// into.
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
    FHandOverCheck = std::make_unique<tvtest::ScopedHopelessCheck>([this] { return HandOverServes(); });
    Application->CreateForm(Form);
    Current = Form;
    WindowRetries = Form->pobieraj->Retries;
    Form->pobieraj->Retries = 0;
    ASSERT_TRUE(ShowAndWait(Form));
}

void WindowFixture::TearDown() {
    delete Form;
    Form = nullptr;
    Current = nullptr;
    Server.reset();
    unsetenv("http_proxy");
    TForm1::PlaySound = FSavedPlaySound;
    // Goes back before FDir is destroyed with the fixture, which removes the directory the process
    // would otherwise still stand in.
    QDir::setCurrent(FOldDir);
    FHandOverCheck.reset();
}

// Works in steps over repeated calls: routines pending for 50 ms start a probe, a probe that has
// run clears both, and one still waiting yields the message. An empty string means nothing is held
// against the hand-over.
std::string WindowFixture::HandOverServes() {
    if (FProbe) {
        ++FTurnsSinceProbe;
        if (FProbe->load()) {
            FProbe.reset();
            // Both limits must be met: 300 ms spent in 3 slow turns prove nothing, nor do 500
            // quick turns within 10 ms.
            FPendingSince.invalidate();
        } else if (FProbeSent.elapsed() >= 200 && FTurnsSinceProbe >= 20) {
            return "a routine handed to the UI thread has not run in " +
                   std::to_string(FProbeSent.elapsed()) + " ms and " + std::to_string(FTurnsSinceProbe) +
                   " turns of its event loop: the hand-over's wake-up is lost";
        }
        return {};
    }
    if (ThreadTesting::PendingHandOvers() == 0) {
        FPendingSince.invalidate();
        return {};
    }
    if (!FPendingSince.isValid()) {
        FPendingSince.start();
    } else if (FPendingSince.elapsed() >= 50) {
        FProbe = std::make_shared<std::atomic<bool>>(false);
        // The routine holds its own share of the flag, so it may still run after the fixture has
        // dropped the probe.
        HandOver::Post([probe = FProbe] { probe->store(true); });
        FProbeSent.start();
        FTurnsSinceProbe = 0;
    }
    return {};
}

void WindowFixture::StartServer() {
    Server = std::make_unique<tvtest::TestHttpServer>(0);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(Server->port());
    setenv("http_proxy", proxy.c_str(), 1);
}

bool WindowFixture::RecordSound(const char* Sound, void* Module, uint32_t Flags) {
    Sounds.push_back({Sound != nullptr ? Sound : "(null)", Module, Flags,
                      Current != nullptr ? Current->StatusBar1->Panels()->Items(1)->Text() : ""});
    return true;
}

void WindowFixture::ClickRow(int Row) {
    QTreeWidget* tree = Form->down->Tree();
    const QRect r = tree->visualItemRect(tree->topLevelItem(Row));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

void WindowFixture::ClickDownload() {
    QTest::mouseClick(Form->Button1->Button(), Qt::LeftButton);
}

bool WindowFixture::WaitForStatus(const std::string& Text) {
    // The handlers that end a download set their text before the component lets go of its worker; the
    // progress handler sets the running download's text as it moves the gauge.
    const int progress = Form->Gauge1->Progress(), maximum = Form->Gauge1->MaxValue();
    // Only this text is tied to the gauge, compared with its values on entry; the others are
    // waited for until the worker is gone.
    const bool running = Text == "Pobieranie pliku!";
    return tvtest::ProcessEventsUntil(
        [&] { return Status(1) == Text; },
        [&] {
            return Form->pobieraj->Worker == nullptr ||
                   (running && (Form->Gauge1->Progress() != progress || Form->Gauge1->MaxValue() != maximum));
        },
        20s);
}

bool WindowFixture::WaitWhileDownloading(const std::function<bool()>& Done) {
    return tvtest::ProcessEventsUntil(
        Done, [&] { return Form->pobieraj->Worker == nullptr; }, 20s);
}

bool WindowFixture::WaitIdle() {
    return tvtest::ProcessEventsUntil([&] { return Form->pobieraj->Worker == nullptr; }, 20s);
}

// A missing file reads as an empty string, just as an empty one does; FileExists tells them apart.
std::string WindowFixture::FileContents(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WindowFixture::FileExists(const std::string& Name) {
    return QFile::exists(QString::fromStdString(Name));
}

} // namespace guitest
