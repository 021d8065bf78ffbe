// The form description of TForm1: every component in the order the description lists it, which is also
// the order of creation and of the tab pages, with its stored settings; the references between
// components are resolved once all exist, as a loaded description's are.

#include "app/Unit1.h"

#include <QPixmap>

// The constructor calls this first, right after it has made FExtras, and then uses Gauge1,
// StatusBar1, down, pobieraj, WebBrowser1 and TabSheet3 through the pointers set here, so each of
// them must exist when this returns. Every component is created with the form as its owner, while
// SetParent or SetPageControl decides where a visible one appears.
void TForm1::ReadDescription() {
    Name = "Form1";
    SetLeft(197);
    SetTop(115);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetBorderStyle(bsSingle);
    SetCaption("Tarvenox");
    // The stacked parts add up to this height: 49 for Panel1, 594 for PageControl1 and 19 for
    // StatusBar1 make 662.
    SetClientHeight(662);
    SetClientWidth(1019);
    SetColor(clBtnFace);
    Font().SetCharset(DEFAULT_CHARSET);
    Font().SetColor(clWindowText);
    Font().SetHeight(-11);
    Font().SetName("MS Sans Serif");
    // The handler is only stored here. FormCreate navigates WebBrowser1 and adds rows to down, and
    // both pointers are still null at this point.
    OnCreate = TNotifyEvent(this, &TForm1::FormCreate);
    PixelsPerInch = 96;
    TextHeight = 13;

    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 0, 1019, 49);
    Panel1->SetAlign(alTop);
    Panel1->SetTabOrder(0);
    {
        Gauge1 = new TGauge(this);
        Gauge1->Name = "Gauge1";
        Gauge1->SetParent(Panel1);
        Gauge1->SetBounds(840, 8, 169, 33);
        Gauge1->SetProgress(0);
    }

    PageControl1 = new TPageControl(this);
    PageControl1->Name = "PageControl1";
    PageControl1->SetParent(this);
    PageControl1->SetBounds(0, 49, 1019, 594);
    PageControl1->SetAlign(alClient);
    PageControl1->SetTabOrder(1);
    {
        TabSheet1 = new TTabSheet(this);
        TabSheet1->Name = "TabSheet1";
        TabSheet1->SetPageControl(PageControl1);
        TabSheet1->SetCaption("Velquoria");
        {
            WebBrowser1 = new TWebBrowser(this);
            WebBrowser1->Name = "WebBrowser1";
            WebBrowser1->SetParent(TabSheet1);
            WebBrowser1->SetBounds(0, 0, 1011, 566);
            WebBrowser1->SetAlign(alClient);
            WebBrowser1->SetTabOrder(0);
        }

        TabSheet2 = new TTabSheet(this);
        TabSheet2->Name = "TabSheet2";
        TabSheet2->SetPageControl(PageControl1);
        TabSheet2->SetCaption("Downloader");
        {
            down = new TListView(this);
            down->Name = "down";
            down->SetParent(TabSheet2);
            down->SetBounds(0, 49, 1011, 517);
            down->SetAlign(alClient);
            // The first column shows an item's caption and the following ones its SubItems in
            // order. FormCreate adds two of those, size and author, so the fourth column stays
            // empty for its rows.
            TListColumn* Column = down->Columns()->Add();
            Column->SetAutoSize(true);
            Column->SetCaption("Nazwa gry");
            Column = down->Columns()->Add();
            Column->SetAlignment(taCenter);
            Column->SetAutoSize(true);
            Column->SetCaption("Rozmiar");
            Column = down->Columns()->Add();
            Column->SetAlignment(taCenter);
            Column->SetAutoSize(true);
            Column->SetCaption("Autor");
            Column = down->Columns()->Add();
            Column->SetAlignment(taCenter);
            Column->SetAutoSize(true);
            Column->SetCaption("Informacje");
            down->SetColumnClick(false);
            down->Font().SetCharset(EASTEUROPE_CHARSET);
            down->Font().SetColor(clWindowText);
            down->Font().SetHeight(-13);
            down->Font().SetName("Arial");
            down->SetGridLines(true);
            down->SetHotTrack(true);
            down->SetRowSelect(true);
            down->SetTabOrder(0);
            // Columns and their headings show only in the report style.
            down->SetViewStyle(vsReport);

            // Created after the list yet placed above it: alTop takes the upper 49 pixels and the
            // alClient list gets the remaining 517 of 566. The tab order still puts the list
            // before this panel.
            Panel2 = new TPanel(this);
            Panel2->Name = "Panel2";
            Panel2->SetParent(TabSheet2);
            Panel2->SetBounds(0, 0, 1011, 49);
            Panel2->SetAlign(alTop);
            Panel2->SetTabOrder(1);
            {
                Button1 = new TButton(this);
                Button1->Name = "Button1";
                Button1->SetParent(Panel2);
                Button1->SetBounds(8, 8, 105, 33);
                Button1->SetCaption("Pobierz!");
                Button1->Font().SetCharset(EASTEUROPE_CHARSET);
                Button1->Font().SetColor(clWindowText);
                Button1->Font().SetHeight(-16);
                Button1->Font().SetName("Arial");
                Button1->SetTabOrder(0);
                // The constructor gives the list's OnItemActivate the same handler, so button and
                // row activation start a download alike; with no focused row it does nothing.
                Button1->OnClick = TNotifyEvent(this, &TForm1::Button1Click);
            }
        }

        // Left without components here, because the constructor fills this page with the
        // TLibraryTab.
        TabSheet3 = new TTabSheet(this);
        TabSheet3->Name = "TabSheet3";
        TabSheet3->SetPageControl(PageControl1);
        TabSheet3->SetCaption("My Games");
    }

    StatusBar1 = new TStatusBar(this);
    StatusBar1->Name = "StatusBar1";
    StatusBar1->SetParent(this);
    StatusBar1->SetBounds(0, 643, 1019, 19);
    TStatusPanel* Panel = StatusBar1->Panels()->Add();
    Panel->SetText("Gotowy");
    Panel->SetWidth(50);
    // The order of the panels matters: the download handlers write their messages to Items(1),
    // which is this second one.
    Panel = StatusBar1->Panels()->Add();
    Panel->SetText("Nie pobieram żadnego pliku");
    Panel->SetWidth(50);
    StatusBar1->SetSizeGrip(false);

    MainMenu1 = new TMainMenu(this);
    MainMenu1->Name = "MainMenu1";
    {
        Tarvenox1 = new TMenuItem(this);
        Tarvenox1->Name = "Tarvenox1";
        Tarvenox1->SetCaption("Tarvenox");
        MainMenu1->Items()->Add(Tarvenox1);
    }

    XPManifest1 = new TXPManifest(this);
    XPManifest1->Name = "XPManifest1";

    // URL and FileName are left unset; Button1Click and DownloadAgain fill them before each
    // DownloadToFile.
    pobieraj = new THTTPGet(this);
    pobieraj->Name = "pobieraj";
    pobieraj->AcceptTypes = "*/*";
    pobieraj->Agent = "Brixwell HTTPGet";
    pobieraj->BinaryData = false;
    pobieraj->UseCache = false;
    // DownloadStarted runs straight after DownloadToFile and does its setup only while Worker is
    // set, so the call has to return with the transfer still running.
    pobieraj->WaitThread = false;
    // The 64-bit figures, so that the gauge is right for files past 2 GiB; a broken download is
    // continued by the next press on its row.
    pobieraj->OnProgress64 = TOnProgress64Event(this, &TForm1::pobierajProgress);
    pobieraj->Resume = true;
    // The handler reads Sha256 and Validator back from the component to record the finished file
    // in the library.
    pobieraj->OnDoneFile = TOnDoneFileEvent(this, &TForm1::pobierajDoneFile);
    pobieraj->OnError = TNotifyEvent(this, &TForm1::pobierajError);
    // A connection that breaks, or a server that is busy for a while, is tried again on its own.
    pobieraj->Retries = 5;
    // The notice's attempt, retry count and wait feed the status bar's countdown, which the next
    // progress event stops.
    pobieraj->OnRetry = TOnRetryEvent(this, &TForm1::pobierajRetry);

    ImageList1 = new TImageList(this);
    ImageList1->Name = "ImageList1";
    ImageList1->Add(QPixmap(QStringLiteral(":/tarvenox/joystick.xpm")));

    // References to components described later.
    SetMenu(MainMenu1);
    PageControl1->SetActivePage(TabSheet2);
    // ImageList1 is created after the list, so assigning it where down is set up would pass a null
    // pointer.
    down->SetLargeImages(ImageList1);
    down->SetSmallImages(ImageList1);

    // Kept last, so that it runs with all components, handlers and references in place.
    Loaded();
}
