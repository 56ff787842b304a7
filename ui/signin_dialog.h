// The sign-in window both destinations share: the service's sign-in page in
// an embedded browser under the kit's title band, with maximise/restore and
// close glyphs. Every page the browser finishes loading goes to
// DocumentComplete, where a destination decides whether the sign-in is over;
// an address that ends it (EndsSignIn) goes there before it is loaded, and is
// never loaded.
//
// The browser is WebKitGTK. Its cookies and other website data live in a
// private folder of the user's (SignInDataFolder), so the service remembers a
// returning user, or in memory only with KIVO_PRIVATE_SIGN_IN. Server
// certificates are checked as everywhere in the plug-ins: the system's
// authorities plus those of KIVO_CA_FILE; nothing else is ever accepted.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "bitmap.h"
#include "kivo/plugin_api.h"
#include "lumo_img_button.h"
#include "lumo_label.h"
#include "lumo_tooltip.h"
#include "signin_load.h"
#include "title_band_dialog.h"
#include "toolkit.h"
#include "web_context.h"

// The browser control of the window.
class CExplorer1 {
public:
    WebKitWebView* GetView() const { return m_pView; }
    void Attach(WebKitWebView* view) { m_pView = view; }
    void Detach() { m_pView = nullptr; }
    void Navigate(const std::u16string& url);
    // The address of the page shown; empty before any.
    std::u16string get_LocationURL() const;

private:
    WebKitWebView* m_pView = nullptr;  // owned by the window
};

class CSignInDialog : public CTitleBandDialog {
public:
    static constexpr int kTemplateId = 105;
    static constexpr int IDC_BROWSER = 1016;
    static constexpr int IDC_MAXIMIZE = 1021;
    static constexpr int IDC_TITLE = 1066;
    static constexpr int kRestoredWidth = 600;
    static constexpr int kRestoredHeight = 560;
    // The end code when the window could not open, the sign-in page could
    // not be loaded or the browser died: the sign-in did not happen.
    // PageFailed tells the last two, which the user should hear of, from the
    // first.
    static constexpr int kFailed = -1;

    // `pParent`: the host window to centre over and stay above, 0 for none.
    // The window is laid out with the metrics in force (CommonUI()), which the
    // caller chose for the user's language.
    explicit CSignInDialog(KivoPlugin::WindowHandle pParent);
    ~CSignInDialog() override;

    // The end code; kFailed also when no window could be opened.
    int DoModal() override;

    // The sign-in address; before DoModal.
    void SetUrl(const std::u16string& wstrUrl) { m_wstrUrl = wstrUrl; }
    // The address of the page shown; the failed address when the last page
    // could not be loaded and the browser shows none.
    std::u16string get_LocationURL() const;

    // What DocumentComplete's connectivity check asks; the system's by default.
    void SetConnectionCheck(std::function<int()> check) { m_checkConnection = std::move(check); }
    // The extra authorities trusted for the pages; KIVO_CA_FILE by default.
    void SetTrustedCaFile(std::string caFile) { m_caFile = std::move(caFile); }
    // Where the browser keeps website data, empty for memory only; before
    // DoModal. SignInDataFolder by default, empty with KIVO_PRIVATE_SIGN_IN.
    void SetDataFolder(kivo::ui::DataFolder folder) { m_dataFolder = std::move(folder); }

    WebKitWebView* GetBrowser() const { return m_browser.GetView(); }
    CLumoImgButton* GetMaxButton() const { return m_pMaxButton.get(); }
    CLumoImgButton* GetCloseButton() const { return m_pCloseButton.get(); }
    CLumoLabel* GetTitleLabel() const { return m_pTitleLabel.get(); }
    const kivo::ui::Bitmap* GetLogo() const { return m_pLogo.get(); }
    // Why the window ended with kFailed (no address in it); empty otherwise.
    const std::string& GetFailureReason() const { return m_strFailure; }
    // The window ended with kFailed because the sign-in page could not be
    // loaded (no connection, a refused certificate, a name not found) or the
    // browser died; false when it could not open at all.
    bool PageFailed() const { return m_bPageFailed; }
    bool IsMaximized() const { return m_bMaximized; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // Where the browser lies in a window `width` × `height`.
    static kivo::ui::Rect BrowserRect(int width, int height);

protected:
    // Each page the browser finished loading, with its address (the failed
    // address when it could not be loaded), and each address EndsSignIn
    // took that the main frame went to, instead of showing it; once the
    // connection is known to be there.
    // A destination ends the window here.
    virtual void DocumentComplete(const std::u16string& address) { (void)address; }
    // Whether the main frame going to `address` (a link, a form, a script or
    // a server's redirect) ends the sign-in. Such an address goes to
    // DocumentComplete, which ends the window, and is never shown: a server's
    // redirect there is never followed, and any other load there is stopped
    // as its request starts, so what it would answer (one more redirect, a
    // page that never finishes) cannot hold the sign-in up. A frame's going
    // there is refused and changes nothing.
    virtual bool EndsSignIn(const std::u16string& address) const {
        (void)address;
        return false;
    }

    bool OnInitDialog() override;
    void OnPaint(kivo::ui::CDC& dc) override;
    bool PreTranslateKey(const GdkEventKey& event) override;
    void OnDisplayChange() override;
    void OnSize(kivo::ui::Size size) override;
    void OnDestroy() override;

    // Maximise or restore, on a click of the maximise/restore glyph.
    void OnResize();

private:
    void CreateBrowser();
    void ApplySize();
    void PlaceGlyphs();
    void PlaceInWorkArea();
    void DoPaint(kivo::ui::CDC* pDC);
    void PaintTitleBar(kivo::ui::Graphics& g);
    bool OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool EndsAddress(const char* uri) const;
    void OnResourceLoadStarted(WebKitWebResource* resource, WebKitURIRequest* request);
    // The address the view names now; empty for none.
    std::string ShownAddress() const;
    void OnLoadChanged(WebKitLoadEvent event);
    bool OnLoadFailed(const char* uri, GError* error);
    bool OnTlsErrors(const char* uri, GTlsCertificate* certificate);
    void CarryOut(const kivo::ui::SignInAction& action);
    // Loads `address` again now, or after `delayMs` unless the window has ended by then.
    void ReloadAfter(const std::string& address, int delayMs);
    void EndFailed(std::string failure);

    void ShowNetworkMessage();

    static gboolean OnDecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision*,
                                        WebKitPolicyDecisionType, gpointer);
    static void OnResourceLoadStartedThunk(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*,
                                           gpointer);
    static void OnLoadChangedThunk(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean OnLoadFailedThunk(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static gboolean OnTlsErrorsThunk(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                     gpointer);
    static void OnWebProcessTerminatedThunk(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer);

    CGdiplusInit m_gdiplus;
    std::unique_ptr<kivo::ui::Bitmap> m_pBackBuffer;
    std::unique_ptr<CLumoImgButton> m_pCloseButton;
    std::unique_ptr<CLumoImgButton> m_pMaxButton;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::unique_ptr<kivo::ui::Bitmap> m_pLogo;
    CLumoToolTip m_toolTip;
    bool m_bMaximized = false;
    std::u16string m_wstrUrl;
    std::unique_ptr<CLumoLabel> m_pTitleLabel;
    CExplorer1 m_browser;

    kivo::ui::WebContextPtr m_webContext;
    std::function<int()> m_checkConnection;
    std::string m_caFile;
    kivo::ui::DataFolder m_dataFolder;
    kivo::ui::SignInLoad m_load;
    guint m_reloadSource = 0;
    std::string m_reloadAddress;
    std::string m_strFailure;
    bool m_bPageFailed = false;
};
