#pragma once

#include "app/screens/CHSharedControls.h"
#include "host/ui/Control.h"
#include "host/ui/TableView.h"
#include "host/ui/ViewController.h"
#include "host/web/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The spinner that covers a page while it loads.
class CHLoadingView : public host::ui::View {
public:
    static std::shared_ptr<CHLoadingView> create();
    std::string className() const override { return "CHLoadingView"; }
    void layoutSubviews() override;

    std::shared_ptr<host::ui::ActivityIndicatorView> loadingActivityIndicatorView;
};

// A menu row of the info screen: a separator line, the title and a chevron.
class CHInfoTableViewCell : public host::ui::TableViewCell {
public:
    static constexpr const char* REUSE_IDENTIFIER = "cell";

    static std::shared_ptr<CHInfoTableViewCell> create();
    std::string className() const override { return "CHInfoTableViewCell"; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

    std::string fontName() const;
    double fontPtSize() const;

    std::shared_ptr<host::ui::View> separatorLineView;
    std::shared_ptr<host::ui::Label> selectedIndicatorLabel;
};

// The grown-ups' page: a menu of four entries and a web view showing the selected entry's page,
// whose address comes from the remote configuration. Links tapped in a page go to the system.
// Main thread only.
class CHInfoViewController : public host::ui::ViewController,
                             public host::ui::TableViewDataSource,
                             public host::ui::TableViewDelegate,
                             public host::web::WebViewDelegate {
public:
    static constexpr double SLIDE_SECONDS = 0.4;
    static constexpr double SPINNER_DELAY_SECONDS = 0.5;
    static constexpr double SPINNER_FADE_SECONDS = 0.15;
    // The menu is never narrower than a third of the smallest landscape phone.
    static constexpr double MINIMUM_MENU_WIDTH = 568.0 / 3.0;
    static constexpr const char* BLANK_PAGE = "about:blank";

    std::string className() const override { return "CHInfoViewController"; }

    // The address of an entry: the configured value with every "{language}" replaced, then "?"
    // and the query. None unless it is a well-formed http or https URL.
    static std::optional<std::string> contentAddress(const std::string& configuredValue, const std::string& language,
                                                     const std::string& query);

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void willRotateToInterfaceOrientation(int32_t orientation, double durationSeconds) override;

    // Shows entry `index` (loads its page; reports the analytics view while the screen is shown).
    void setSelectedIndex(int64_t index);
    int64_t selectedIndex() const { return m_selectedIndex; }
    // Reports the analytics view; called once the opening animation has ended.
    void viewAppeared();
    // Shows the version line until the next layout pass.
    void showVersion();
    void backbuttonTapped();

    // Table.
    int64_t numberOfRowsInSection(host::ui::TableView& view, int64_t section) override;
    std::shared_ptr<host::ui::TableViewCell> cellForRowAtIndexPath(host::ui::TableView& view,
                                                                   const host::ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(host::ui::TableView& view, const host::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(host::ui::TableView& view, const host::ui::IndexPath& indexPath) override;
    void didDeselectRowAtIndexPath(host::ui::TableView& view, const host::ui::IndexPath& indexPath) override;

    // Web view.
    bool shouldStartLoad(host::web::WebView& webView, const host::web::WebRequest& request,
                         host::web::NavigationType type) override;
    void didStartLoad(host::web::WebView& webView) override;
    void didFinishLoad(host::web::WebView& webView) override;
    void didFailLoad(host::web::WebView& webView, const host::web::WebError& error) override;

    std::shared_ptr<host::ui::TableView> menuTableView;
    std::vector<std::string> menuItemStrings;
    std::vector<std::string> contentConfigStrings;
    std::vector<std::string> queryParameterStrings;
    std::vector<std::string> analyticsPageKeys;
    std::shared_ptr<host::ui::View> contentContainerView;
    std::shared_ptr<host::web::WebView> contentWebView;
    std::shared_ptr<CHLoadingView> loadingView;
    std::shared_ptr<CHAnimatedButton> backButton;
    std::shared_ptr<host::ui::GradientLayer> mainViewGradientLayer;
    std::shared_ptr<host::ui::GradientLayer> contentViewGradientLayer;
    std::shared_ptr<host::ui::Label> versionNumberLabel;
    bool portraitSlideInAnimationInProgress = false;

private:
    void loadWebContentForRowIndex(int64_t index);
    void updatePlumeAnalyticsForCurrentView();
    void hideLoadingView();
    static std::shared_ptr<host::ui::GradientLayer> newBackgroundGradientLayer();
    bool isPortraitLayout() const;

    int64_t m_selectedIndex = 0;
};
