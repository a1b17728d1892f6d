/*
 * Builds an info screen with a menu table of four localized entries and, beside it, a web view
 * that shows the page for the selected entry. Selecting a row stores the index, reloads the table
 * and loads a blank page. It then asks the CHPlume configuration for that row's address template,
 * fills in the language and query, and loads the result only if it is an http or https address.
 * The web view delegate methods fade in a spinner while a page loads and hide it when the load
 * ends, then fit the page's viewport to the view width. On phones in a regular vertical size class
 * the menu fills the screen, and the page slides in over it and back out with the back button. The
 * four arrays set up in viewDidLoad are indexed by row and must keep the same length and order.
 */
#include "app/screens/CHInfoViewController.h"

#include "app/core/CHPlume.h"
#include "app/core/ColorExtensions.h"
#include "host/base/BindWeak.h"
#include "host/base/Bundle.h"
#include "host/base/Url.h"
#include "host/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <cmath>

using host::base::Color;
using host::ui::IndexPath;
using host::ui::Rect;

namespace {

constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
// Used for unselected row text, the chevron when it is not highlighted, and the version label.
constexpr Color DIMMED_WHITE{1, 1, 1, 0.8};
constexpr const char* GRADIENT_TOP_HEX = "#535453";
constexpr const char* GRADIENT_BOTTOM_HEX = "#353535";
// Holds exactly one %d, which didFinishLoad replaces with the web view's width in whole points so
// the page's viewport meta tag matches the view.
constexpr const char* VIEWPORT_SCRIPT =
    "document.querySelector('meta[name=\"viewport\"]').setAttribute(\"content\", "
    "\"width=%d,initial-scale=1.0,user-scalable=1.0\")";

std::string lowercase(std::string text) {
    // Each byte goes through unsigned char because std::tolower is defined only for values an
    // unsigned char can hold, or EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The scheme of `url` in lower case; empty when it is no URL.
std::string schemeOf(const std::string& url) {
    auto parsed = host::base::Url::parse(url);
    // Both the parse and the scheme are optional; either one missing gives an empty string, which
    // isWebScheme rejects.
    return parsed && parsed->scheme() ? lowercase(*parsed->scheme()) : std::string();
}

// Compares exactly, so callers pass the lower-case scheme that schemeOf returns.
bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // The search resumes after the inserted text, so each match is replaced once;
        // "A/{language}/B" with "de" becomes "A/de/B".
        at += to.size();
    }
    return text;
}

bool statusBarIsPortrait() {
    // Unlike isPortraitLayout, this reads the application's status bar orientation and does not
    // check the device kind, so cells and the controller can decide portrait differently.
    const int32_t orientation = host::ui::Application::sharedApplication().statusBarOrientation();
    return orientation == 1 || orientation == 2;
}

} // namespace

// ---- CHLoadingView --------------------------------------------------------------------------------

std::shared_ptr<CHLoadingView> CHLoadingView::create() {
    auto view = std::make_shared<CHLoadingView>();
    view->setBackgroundColor(CLEAR);
    // Kept in a member so that layoutSubviews can restart and re-center it on every pass.
    view->loadingActivityIndicatorView =
        std::make_shared<host::ui::ActivityIndicatorView>(host::ui::ActivityIndicatorStyle::WHITE_LARGE);
    view->addSubview(view->loadingActivityIndicatorView);
    return view;
}

void CHLoadingView::layoutSubviews() {
    View::layoutSubviews();
    // Starts animating on every layout pass; the spinner's visibility is controlled by hiding the
    // whole loading view, not by stopping it.
    loadingActivityIndicatorView->startAnimating();
    loadingActivityIndicatorView->setFrame(Rect(0, 0, 80, 80));
    // A fixed 80 by 80 square centered in the loading view, whatever the view's size.
    loadingActivityIndicatorView->setCenter(host::ui::Point{bounds().midX(), bounds().midY()});
}

// ---- CHInfoTableViewCell --------------------------------------------------------------------------

std::shared_ptr<CHInfoTableViewCell> CHInfoTableViewCell::create() {
    auto cell = std::make_shared<CHInfoTableViewCell>();
    cell->setBackgroundColor(CLEAR);
    cell->setSelectionStyle(host::ui::TableViewCellSelectionStyle::NONE);
    cell->setIndentationLevel(0);
    cell->separatorLineView = std::make_shared<host::ui::View>();
    cell->separatorLineView->setBackgroundColor(Color{1, 1, 1, 0.5});
    cell->contentView()->addSubview(cell->separatorLineView);
    cell->selectedIndicatorLabel = std::make_shared<host::ui::Label>();
    // A glyph the symbol font manager cannot supply leaves the chevron label empty instead of
    // failing.
    cell->selectedIndicatorLabel->setText(
        CHSymbolFontManager::symbolicCharacterForKey("chevron-right", "StandaloneOnly").value_or(""));
    // The chevron keeps the base point size; only the text label grows when the row is selected.
    cell->selectedIndicatorLabel->setFont(host::ui::Font::fontWithName("StandaloneOnly", cell->fontPtSize()));
    cell->selectedIndicatorLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    cell->selectedIndicatorLabel->setTextColor(WHITE);
    cell->selectedIndicatorLabel->setBackgroundColor(CLEAR);
    cell->contentView()->addSubview(cell->selectedIndicatorLabel);
    auto& label = cell->textLabel();
    label->setTextAlignment(host::ui::TextAlignment::LEFT);
    label->setTextColor(WHITE);
    label->setFont(host::ui::Font::fontWithName(cell->fontName(), cell->fontPtSize()));
    return cell;
}

std::string CHInfoTableViewCell::fontName() const { return CHLocalizedString("font_name"); }
// Base text size: 15 on phones and 24 otherwise; a selected row adds 2, giving 17 or 26.
double CHInfoTableViewCell::fontPtSize() const { return CHIsPhone() ? 15 : 24; }

void CHInfoTableViewCell::setSelected(bool selected) {
    TableViewCell::setSelected(selected);
    auto& label = textLabel();
    label->setTextColor(selected ? WHITE : DIMMED_WHITE);
    // The selected row is drawn full white and 2 points larger, so its height of 55 or 80 from
    // heightForRowAtIndexPath must fit the larger font.
    label->setFont(host::ui::Font::fontWithName(fontName(), fontPtSize() + (selected ? 2 : 0)));
    const bool portrait = statusBarIsPortrait();
    // The chevron is full white only when the row is selected in portrait; every other visible
    // state uses the dimmed color.
    selectedIndicatorLabel->setTextColor(selected && portrait ? WHITE : DIMMED_WHITE);
    // Hidden only for an unselected row in landscape, so portrait shows a chevron on every row and
    // landscape only on the selected one.
    selectedIndicatorLabel->setHidden(!selected && !portrait);
}

void CHInfoTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect content = contentView()->bounds();
    const double w = content.width(), h = content.height();
    const bool phone = CHIsPhone();
    // Tablets keep a 40 point right margin that both the separator and the chevron respect; phones
    // use none.
    const double right = phone ? 0 : 40;
    const double chevron = phone ? 15 : 30;
    // A 0.75 point line along the bottom edge, starting 20 in; a tablet cell 400 wide and 80 tall
    // gets the line at y 79.25 with width 340.
    separatorLineView->setFrame(Rect(20, h - 0.75, w - 20 - right, 0.75));
    // In that example the chevron is 30 wide at x 330; on a phone it is 15 wide against the right
    // edge.
    selectedIndicatorLabel->setFrame(Rect(w - chevron - right, 2, chevron, h));
    const Rect text = textLabel()->frame();
    // The text label keeps its origin but takes the full content width, so long text can run under
    // the chevron.
    textLabel()->setFrame(Rect(text.origin.x, text.origin.y, w, text.height()));
}

// ---- CHInfoViewController -------------------------------------------------------------------------

std::optional<std::string> CHInfoViewController::contentAddress(const std::string& configuredValue,
                                                                 const std::string& language, const std::string& query) {
    // The "?" is always appended, so an empty query gives "A/de/B?". The scheme check comes after
    // the substitution, so a configured value with no scheme or another scheme yields no address.
    std::string address = replaceAll(configuredValue, "{language}", language) + "?" + query;
    if (!isWebScheme(schemeOf(address))) return std::nullopt;
    return address;
}

std::shared_ptr<host::ui::GradientLayer> CHInfoViewController::newBackgroundGradientLayer() {
    auto layer = std::make_shared<host::ui::GradientLayer>();
    // A hex string that does not parse becomes a transparent stop instead of failing.
    layer->colors = {colorFromHexString(std::string(GRADIENT_TOP_HEX), 1.0).value_or(CLEAR),
                     colorFromHexString(std::string(GRADIENT_BOTTOM_HEX), 1.0).value_or(CLEAR)};
    layer->locations = {0, 1};
    return layer;
}

bool CHInfoViewController::isPortraitLayout() const {
    // Only phones in a regular vertical size class use the stacked layout; other devices always
    // show menu and page side by side.
    return CHIsPhone() && traitCollection().verticalSizeClass == host::ui::UserInterfaceSizeClass::REGULAR;
}

void CHInfoViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Requires the controller to be owned by a shared_ptr, since the delegate pointers below are
    // built from it.
    auto self = shared_from_this();
    const bool phone = CHIsPhone();

    mainViewGradientLayer = newBackgroundGradientLayer();
    // Inserted at index 0 so the gradient sits behind every subview's layer.
    view()->layer()->insertSublayer(mainViewGradientLayer, 0);

    menuTableView = std::make_shared<host::ui::TableView>(Rect());
    // The aliasing constructor shares the controller's ownership while pointing at its table
    // delegate base; the data source and web view delegate are built the same way.
    menuTableView->setDelegate(std::shared_ptr<host::ui::TableViewDelegate>(self, this));
    menuTableView->setDataSource(std::shared_ptr<host::ui::TableViewDataSource>(self, this));
    menuTableView->setBackgroundColor(CLEAR);
    menuTableView->registerClassForCellReuseIdentifier([] { return CHInfoTableViewCell::create(); },
                                                       CHInfoTableViewCell::REUSE_IDENTIFIER);
    menuTableView->setSeparatorStyle(host::ui::TableViewCellSeparatorStyle::NONE);
    // Phones pull the rows 5 points out on the left and 35 on the right.
    menuTableView->setContentInset(phone ? host::ui::EdgeInsets{0, -5, 0, -35} : host::ui::EdgeInsets{});
    view()->addSubview(menuTableView);

    contentContainerView = std::make_shared<host::ui::View>();
    contentContainerView->setBackgroundColor(CLEAR);
    contentViewGradientLayer = newBackgroundGradientLayer();
    contentContainerView->layer()->insertSublayer(contentViewGradientLayer, 0);
    view()->addSubview(contentContainerView);
    contentWebView = std::make_shared<host::web::WebView>();
    contentWebView->setOpaque(false);
    contentWebView->setBackgroundColor(CLEAR);
    contentWebView->setDelegate(std::shared_ptr<host::web::WebViewDelegate>(self, this));
    contentContainerView->addSubview(contentWebView);

    backButton = CHAnimatedButton::initWithFrame(Rect());
    backButton->titleLabel()->setFont(host::ui::Font::fontWithName("StandaloneOnly", 25));
    backButton->setTitle(CHSymbolFontManager::symbolicCharacterForKey("back_arrow", "StandaloneOnly"),
                         host::ui::CONTROL_STATE_NORMAL);
    // The button targets a weak reference, so it does not keep the controller alive.
    std::weak_ptr<host::ui::ViewController> weakSelf = self;
    backButton->addTarget(weakSelf, &CHInfoViewController::backbuttonTapped,
                          host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    contentContainerView->addSubview(backButton);

    auto bundle = host::base::Bundle::mainBundle();
    const std::string shortVersion = bundle->shortVersionString().value_or("");
    versionNumberLabel = std::make_shared<host::ui::Label>();
    versionNumberLabel->setBackgroundColor(CLEAR);
    versionNumberLabel->setTextColor(DIMMED_WHITE);
    versionNumberLabel->setFont(host::ui::Font::fontWithName("OpenSans", 8));
    // Missing bundle values become empty strings, giving for instance "ver  ()".
    versionNumberLabel->setText("ver " + shortVersion + " (" + bundle->version().value_or("") + ")");
    view()->addSubview(versionNumberLabel);

    loadingView = CHLoadingView::create();
    view()->addSubview(loadingView);
    // Cleared here so the first cellForRowAtIndexPath in portrait shows no selected row.
    portraitSlideInAnimationInProgress = false;

    // Row order here fixes the order of the three arrays below: about, age ratings, for parents,
    // credits.
    menuItemStrings = {CHLocalizedString("about_what_is_zibbs_button"), CHLocalizedString("about_age_ratings_button"),
                       CHLocalizedString("about_for_parents_button"), CHLocalizedString("about_credits_button")};
    contentConfigStrings = {"channel.app.urls.aboutPage", "channel.app.urls.ageRatingsPage",
                            "channel.app.urls.forParentsPage", "channel.app.urls.creditsPage"};
    // Only the credits page gets a query, the app's short version.
    queryParameterStrings = {"", "", "", "version=" + shortVersion};
    analyticsPageKeys = {"about", "age_ratings", "for_parents", "credits"};
}

void CHInfoViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    const Rect bounds = view()->bounds();
    const double w = bounds.width(), h = bounds.height();
    const bool portrait = isPortraitLayout();
    mainViewGradientLayer->setFrame(bounds);
    // In landscape the menu takes a third of the width but no less than MINIMUM_MENU_WIDTH; a 1024
    // wide view gives about 341 points unless that minimum is larger.
    const double menuWidth = portrait ? w : std::max(w / 3, MINIMUM_MENU_WIDTH);
    menuTableView->setFrame(Rect(0, 0, menuWidth, h));
    const double pageWidth = portrait ? w : w - menuWidth;
    // In portrait the page is a full-width frame parked at x = w, just off the right edge, and
    // hidden; didSelectRowAtIndexPath slides it in from there.
    contentContainerView->setFrame(Rect(menuWidth, 0, pageWidth, h));
    contentContainerView->setHidden(portrait);
    contentViewGradientLayer->setFrame(contentContainerView->bounds());
    backButton->setHidden(!portrait);
    backButton->setFrame(Rect(0, 10, 40, 40));
    // In portrait the web view starts 50 down, below the 40 point back button placed at y 10.
    const double top = portrait ? 50 : 10;
    contentWebView->setFrame(Rect(0, top, pageWidth, h - top));
    // The spinner covers exactly the page area, whether the page is on screen or parked.
    loadingView->setFrame(contentContainerView->frame());
    // Every layout pass hides the version label again; showVersion makes it visible until the next
    // pass.
    versionNumberLabel->setHidden(true);
    versionNumberLabel->sizeToFit();
    const Rect label = versionNumberLabel->frame();
    // Sized to its text and pinned 5 points from the left at the bottom edge.
    versionNumberLabel->setFrame(Rect(5, h - label.height(), label.width(), label.height()));
}

void CHInfoViewController::willRotateToInterfaceOrientation(int32_t, double) {
    // Reloading lets each cell recompute its colors and chevron for the new orientation.
    if (menuTableView) menuTableView->reloadData();
}

void CHInfoViewController::setSelectedIndex(int64_t index) {
    m_selectedIndex = index;
    // Called for its side effect of loading the view, so menuTableView and contentWebView exist
    // before use.
    view();
    menuTableView->reloadData();
    loadWebContentForRowIndex(index);
    // A hidden view records no analytics here; viewAppeared records them when it shows.
    if (!view()->isHidden()) updatePlumeAnalyticsForCurrentView();
}

void CHInfoViewController::viewAppeared() { updatePlumeAnalyticsForCurrentView(); }

void CHInfoViewController::showVersion() {
    view();
    versionNumberLabel->setHidden(false);
}

void CHInfoViewController::loadWebContentForRowIndex(int64_t index) {
    // Out-of-range indexes do nothing, not even the blank page; contentConfigStrings bounds the
    // lookup, so queryParameterStrings must be at least as long.
    if (index < 0 || index >= static_cast<int64_t>(contentConfigStrings.size())) return;
    contentWebView->stopLoading();
    // The blank page clears the old page at once while the configuration lookup runs.
    contentWebView->loadRequest(BLANK_PAGE);
    const std::string key = contentConfigStrings[static_cast<size_t>(index)];
    const std::string query = queryParameterStrings[static_cast<size_t>(index)];
    std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
    // The lookup answers through a callback bound weakly to the controller, which then fills in
    // the address.
    CHPlume::sharedInstance().plumeConfiguration()->fetchValueForKey(
        key,
        host::base::bindWeak(weakSelf,
                             [key, query](CHInfoViewController& self, const std::string& answeredKey,
                                          const std::string& value) {
                                 // Answers for other keys are ignored.
                                 if (answeredKey != key) return;
                                 auto address =
                                     contentAddress(value, CHLocalizedString("language_identifier"), query);
                                 if (address) self.contentWebView->loadRequest(*address);
                             }),
        nullptr);
}

void CHInfoViewController::updatePlumeAnalyticsForCurrentView() {
    auto current = std::make_shared<CHPlumeAnalyticsView>();
    current->baseContext = CHPlumeAnalyticsBaseContextInfo;
    // An index outside the four pages reports the info context with no infoPage set.
    if (m_selectedIndex >= 0 && m_selectedIndex < static_cast<int64_t>(analyticsPageKeys.size())) {
        current->infoPage = analyticsPageKeys[static_cast<size_t>(m_selectedIndex)];
    }
    CHPlume::sharedInstance().plumeAnalytics()->setCurrentView(std::move(current));
}

void CHInfoViewController::backbuttonTapped() {
    // Reloads in every layout; only portrait has a page to slide away.
    menuTableView->reloadData();
    if (!isPortraitLayout()) return;
    auto container = contentContainerView;
    auto menu = menuTableView;
    host::ui::View::animateWithDuration(
        SLIDE_SECONDS,
        [container, menu] {
            Rect page = container->frame();
            // Moves the page back to start at the menu's width, which is the full view width in
            // portrait, and the menu back to x 0.
            container->setFrame(Rect(menu->frame().width(), page.origin.y, page.width(), page.height()));
            Rect list = menu->frame();
            menu->setFrame(Rect(0, list.origin.y, list.width(), list.height()));
        },
        [container](bool) { container->setHidden(true); });
}

// ---- Table ----------------------------------------------------------------------------------------

int64_t CHInfoViewController::numberOfRowsInSection(host::ui::TableView&, int64_t) {
    // A single section; the section argument is not checked.
    return static_cast<int64_t>(menuItemStrings.size());
}

std::shared_ptr<host::ui::TableViewCell> CHInfoViewController::cellForRowAtIndexPath(host::ui::TableView& table,
                                                                                     const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(CHInfoTableViewCell::REUSE_IDENTIFIER, indexPath);
    // A row past the end of menuItemStrings shows a single space instead of reading out of range.
    const auto row = static_cast<size_t>(indexPath.row());
    // GCC 12 at -O3 takes this string concatenation for an overlapping copy (-Wrestrict), a known
    // false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    cell->textLabel()->setText(" " + (row < menuItemStrings.size() ? menuItemStrings[row] : std::string()));
#pragma GCC diagnostic pop
    // Landscape always shows the chosen row as selected; portrait does so only while the page
    // slides in, so a reload after the page slides away leaves the list without a selection.
    if (indexPath.row() == m_selectedIndex && (!isPortraitLayout() || portraitSlideInAnimationInProgress)) {
        table.selectRowAtIndexPath(indexPath, false, 0);
        cell->setSelected(true);
    } else {
        cell->setSelected(false);
    }
    return cell;
}

std::optional<double> CHInfoViewController::heightForRowAtIndexPath(host::ui::TableView&, const IndexPath&) {
    return CHIsPhone() ? 55 : 80;
}

void CHInfoViewController::didSelectRowAtIndexPath(host::ui::TableView& table, const IndexPath& indexPath) {
    if (isPortraitLayout()) {
        // Set before setSelectedIndex, whose reloadData then draws the chosen row selected.
        portraitSlideInAnimationInProgress = true;
        const double menuWidth = menuTableView->frame().width();
        Rect page = contentContainerView->frame();
        // Starts the page just right of the menu, which in portrait is the off-screen x = w set by
        // layout.
        contentContainerView->setFrame(Rect(menuWidth, page.origin.y, page.width(), page.height()));
        contentContainerView->setHidden(false);
        auto container = contentContainerView;
        auto menu = menuTableView;
        std::weak_ptr<host::ui::ViewController> weakSelf = weak_from_this();
        host::ui::View::animateWithDuration(
            SLIDE_SECONDS,
            [container, menu, menuWidth] {
                Rect pageFrame = container->frame();
                container->setFrame(Rect(0, pageFrame.origin.y, pageFrame.width(), pageFrame.height()));
                Rect list = menu->frame();
                // The page moves to x 0 while the menu moves left by its own width, so the two
                // slide together.
                menu->setFrame(Rect(-menuWidth, list.origin.y, list.width(), list.height()));
            },
            host::base::bindWeak(weakSelf, [](CHInfoViewController& self, bool) {
                // Bound weakly, so a completion that runs after the controller is gone does
                // nothing.
                self.portraitSlideInAnimationInProgress = false;
            }));
    }
    setSelectedIndex(indexPath.row());
    // The reload inside setSelectedIndex may hand out a new cell, so selection is set again on the
    // cell now on screen.
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->setSelected(true);
}

void CHInfoViewController::didDeselectRowAtIndexPath(host::ui::TableView& table, const IndexPath& indexPath) {
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->setSelected(false);
}

// ---- Web view -------------------------------------------------------------------------------------

bool CHInfoViewController::shouldStartLoad(host::web::WebView&, const host::web::WebRequest& request,
                                           host::web::NavigationType type) {
    // Lower-cased by schemeOf, so "HTTPS" links match too.
    const std::string scheme = schemeOf(request.url);
    if (type == host::web::NavigationType::LINK_CLICKED &&
        (scheme == "http" || scheme == "https" || scheme == "mailto")) {
        if (host::ui::Application::sharedApplication().openURL(request.url)) return false;
        // The system could not open it: a web page loads in place, anything else nowhere.
        return isWebScheme(scheme);
    }
    // The app's own loads (the blank page, a configured address) pass; a page may only lead to
    // web pages and the blank page.
    if (!request.sourceFrame) return true;
    return isWebScheme(scheme) || scheme == "about";
}

// Shows the loading view at alpha 0 and fades it in after SPINNER_DELAY_SECONDS; hideLoadingView
// cancels that fade, so a load that ends before the delay never shows the spinner.
void CHInfoViewController::didStartLoad(host::web::WebView&) {
    auto loading = loadingView;
    loading->setHidden(false);
    // Set without animation so the fade always starts from fully transparent.
    host::ui::View::performWithoutAnimation([loading] { loading->setAlpha(0); });
    host::ui::View::animateWithDuration(SPINNER_FADE_SECONDS, SPINNER_DELAY_SECONDS, 0,
                                        [loading] { loading->setAlpha(1); }, nullptr);
}

void CHInfoViewController::hideLoadingView() {
    // Removing the pending fade keeps it from running on a view that is already hidden.
    loadingView->layer()->removeAllAnimations();
    loadingView->setHidden(true);
}

void CHInfoViewController::didFinishLoad(host::web::WebView& webView) {
    hideLoadingView();
    std::string script = VIEWPORT_SCRIPT;
    // Fractional widths are cut, not rounded: 683.7 becomes 683.
    const auto width = static_cast<long>(std::trunc(webView.bounds().width()));
    // Replaces the script's single %d; the web view receives a literal width.
    script.replace(script.find("%d"), 2, std::to_string(width));
    webView.stringByEvaluatingJavaScriptFromString(script);
}

// A failed load only removes the spinner; the blank or previous page stays.
void CHInfoViewController::didFailLoad(host::web::WebView&, const host::web::WebError&) { hideLoadingView(); }
