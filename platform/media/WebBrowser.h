#pragma once
// The web browser control: hosts an embedded web view and asks it to navigate. None of the view's
// events is passed on.

#include "platform/widgets/Controls.h"

#include <string>

class TWebView;

class TWebBrowser : public TWinControl {
public:
    // Creates the web view; an exception from it means the control cannot be made.
    explicit TWebBrowser(TComponent* AOwner);
    ~TWebBrowser() override;

    // Requests navigation to URL and returns at once; the view loads and shows the page by itself.
    // Raises EWebViewError when the view refuses the request.
    void Navigate(const std::u16string& URL);

    TWebView* View() const;
};
