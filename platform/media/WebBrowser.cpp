/*
 * Wraps a TWebView as the control's widget, made in the constructor and given up in the
 * destructor.
 */
#include "platform/media/WebBrowser.h"

#include "platform/media/WebView.h"

TWebBrowser::TWebBrowser(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 300, 150);
    SetWidget(new TWebView());
}

TWebBrowser::~TWebBrowser() {
    DestroyWidget();
}

void TWebBrowser::Navigate(const std::u16string& URL) {
    View()->Navigate(URL);
}

TWebView* TWebBrowser::View() const {
    // The constructor sets a TWebView, which this cast relies on.
    return static_cast<TWebView*>(Widget());
}
