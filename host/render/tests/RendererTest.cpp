/*
 * Renders small trees of views, layers and controls to frames and checks chosen pixels against
 * expected colours, allowing a small per-channel tolerance. The RenderTest fixture starts a manual
 * clock, sends the UI's log lines to a vector so tests can count warnings, and installs the
 * renderer over the UI test environment. Helper view and layer subclasses override makeLayer,
 * drawRect or drawContent to exercise custom drawing. The tests also cover snapshots and image
 * contexts at the screen scale, screenshots written to and read back from PNG, text measurement
 * and wrapping, font lookup through a font table, and how the renderer handles non-finite or
 * degenerate geometry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/base/Bundle.h"
#include "host/base/Clock.h"
#include "host/base/Files.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/Canvas.h"
#include "host/ui/CollectionView.h"
#include "host/ui/Control.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Label.h"
#include "host/ui/Pickers.h"
#include "host/ui/TextField.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/TempDir.h"
#include "testsupport/UiEnvironment.h"

namespace host::render {
namespace {

using namespace host::ui;

// The renderer installed over the UI environment on a manual clock, with the UI's log lines kept.
class RenderTest : public testsupport::UiTest {
protected:
    // Starts the manual clock at 1000 ms at construction, before SetUp installs anything, so
    // animation progress in these tests depends on how far the run loop is run.
    RenderTest() { env.manualClock(1000); }
    void SetUp() override {
        // The sink is set before install() so that lines logged while installing, such as the
        // font-table warning in the bundle test, are captured too.
        setLogSink([this](LogLevel, const std::string& message) { logLines.push_back(message); });
        install();
    }
    // Clears the sink so the lambda, which captures this fixture, is not called after the fixture
    // is gone.
    void TearDown() override { setLogSink(nullptr); }
    // A plain view with an optional background; passing nullopt leaves it transparent, so whatever
    // lies beneath shows through.
    static std::shared_ptr<View> box(const Rect& frame, std::optional<Color> color) {
        auto v = std::make_shared<View>(frame);
        v->setBackgroundColor(color);
        return v;
    }
    // Builds a tightly packed RGBA bitmap of one opaque colour at 4 bytes per pixel; for example,
    // 10 x 10 gives 400 bytes.
    static std::shared_ptr<const Image> solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        Bitmap bitmap{w, h, {}};
        for (int i = 0; i < w * h; ++i) bitmap.rgba.insert(bitmap.rgba.end(), {r, g, b, 255});
        return Image::imageWithBitmap(std::move(bitmap));
    }

    testsupport::TempDir dir;
    std::vector<std::string> logLines;
    // A reference to the environment's own window pointer, so assigning to it replaces the window
    // the environment holds.
    std::shared_ptr<Window>& window = env.window();
};

// Passes when each of the four channels is within 0.03 of the expected value, which absorbs
// antialiasing and rounding; for example, an expected 0.975 accepts anything from 0.945 to 1.005.
MATCHER_P(IsColor, expected, "") {
    const Color& c = arg;
    double tolerance = 0.03;
    return std::fabs(c.red - expected.red) < tolerance && std::fabs(c.green - expected.green) < tolerance &&
           std::fabs(c.blue - expected.blue) < tolerance && std::fabs(c.alpha - expected.alpha) < tolerance;
}

const Color WHITE{1, 1, 1, 1};
const Color RED{1, 0, 0, 1};
const Color BLACK{0, 0, 0, 1};

// Replaces the view's layer with a horizontal black-to-white gradient; the start and end points
// are in the layer's unit space and run from the middle of the left edge to the middle of the
// right edge.
class GradientView : public View {
public:
    using View::View;
    std::shared_ptr<Layer> makeLayer() const override {
        auto layer = std::make_shared<GradientLayer>();
        layer->colors = {BLACK, WHITE};
        layer->startPoint = {0, 0.5};
        layer->endPoint = {1, 0.5};
        return layer;
    }
};

// Strokes a 2-point-wide line along y 10 in the view's own coordinates, so it covers y 9 to 11
// across the first 20 points.
class LineView : public View {
public:
    using View::View;
    void drawRect(Canvas& canvas, const Rect&) override {
        BezierPath line;
        line.moveTo({0, 10});
        line.lineTo({20, 10});
        canvas.strokePath(line, BLACK, 2);
    }
};

// Fills with yellow and then multiplies in a cyan image; per channel the result is (1·0, 1·1,
// 0·1), which is the green the multiply probe expects.
class TintView : public View {
public:
    using View::View;
    std::shared_ptr<const Image> cyan;
    void drawRect(Canvas& canvas, const Rect& rect) override {
        canvas.fillRect(rect, {1, 1, 0, 1});
        canvas.drawImage(*cyan, rect, BlendMode::MULTIPLY);
    }
};

TEST_F(RenderTest, DrawsEachPartOfASmallTree) {
    auto root = box(Rect(0, 0, 100, 100), WHITE);
    root->addSubview(box(Rect(0, 0, 20, 20), RED));
    root->addSubview(std::make_shared<GradientView>(Rect(20, 0, 40, 10)));
    // The green child at (10,10,30,30) reaches absolute x 10–40 and y 30–60, but clipping keeps
    // only the part inside its parent, x 10–20 and y 30–40; the probes at x 15 and x 25 check both
    // sides of that boundary.
    auto clipper = box(Rect(0, 20, 20, 20), Color{0, 0, 1, 1});
    clipper->setClipsToBounds(true);
    clipper->addSubview(box(Rect(10, 10, 30, 30), Color{0, 1, 0, 1}));
    root->addSubview(clipper);
    // A radius of half the 20-point side turns the masked view into a circle, which leaves its
    // corner pixel at (40,20) white.
    auto rounded = box(Rect(40, 20, 20, 20), RED);
    rounded->layer()->setCornerRadius(10);
    rounded->layer()->setMasksToBounds(true);
    root->addSubview(rounded);
    auto half = box(Rect(60, 20, 20, 20), BLACK);
    // Black at half alpha over the white root blends to 0.5 grey on each channel.
    half->setAlpha(0.5);
    root->addSubview(half);
    auto hidden = box(Rect(80, 20, 20, 20), RED);
    hidden->setHidden(true);
    root->addSubview(hidden);
    // The 10 x 10 image fitted into 40 x 20 scales to 20 x 20 and is centred, which leaves x 0–10
    // and 30–40 empty; this is why x 5 is white and x 20 is red.
    auto imageView = std::make_shared<ImageView>(Rect(0, 40, 40, 20));
    imageView->setImage(solidImage(10, 10, 255, 0, 0));
    imageView->setContentMode(ContentMode::SCALE_ASPECT_FIT);
    root->addSubview(imageView);
    auto label = std::make_shared<Label>(Rect(40, 40, 60, 20));
    label->setText("Hi");
    label->setFont(Font::systemFontOfSize(14));
    root->addSubview(label);
    auto masked = box(Rect(0, 60, 20, 20), RED);
    // The mask's path covers only the left 10 points of the layer, so the right half of the red
    // view is hidden.
    auto mask = std::make_shared<ShapeLayer>();
    mask->path = BezierPath::rect(Rect(0, 0, 10, 20));
    mask->setFrame(Rect(0, 0, 20, 20));
    masked->layer()->setMask(mask);
    root->addSubview(masked);
    // At (20,60) the line falls on absolute y 69–71 over x 20–40; the probe at y 69 hits it and
    // the probe at y 64 misses it.
    root->addSubview(std::make_shared<LineView>(Rect(20, 60, 20, 20)));
    auto tint = std::make_shared<TintView>(Rect(40, 60, 20, 20));
    tint->cyan = solidImage(4, 4, 0, 255, 255);
    root->addSubview(tint);

    // Scale 1 makes pixel coordinates equal points, so the probes below use the frames' numbers
    // directly.
    Frame frame = renderView(*root, 1);
    ASSERT_EQ(frame.width(), 100);
    ASSERT_EQ(frame.height(), 100);
    struct Probe {
        const char* what;
        int x, y;
        Color expected;
    };
    // The gradient spans x 20–60, so pixel 59 lies 39 of 40 points along it: close to white but
    // not white.
    const std::vector<Probe> probes = {
        {"background", 10, 10, RED},
        {"gradient start", 20, 5, BLACK},
        {"gradient end", 59, 5, Color{0.975, 0.975, 0.975, 1}},
        {"clipped child inside its parent", 15, 35, Color{0, 1, 0, 1}},
        {"clipped child outside its parent", 25, 35, WHITE},
        {"rounded corner", 40, 20, WHITE},
        {"inside the rounded view", 50, 30, RED},
        {"half alpha over white", 70, 30, Color{0.5, 0.5, 0.5, 1}},
        {"hidden view", 90, 30, WHITE},
        {"aspect fit leaves the sides", 5, 50, WHITE},
        {"aspect fit image", 20, 50, RED},
        {"mask keeps its opaque half", 5, 70, RED},
        {"mask hides the rest", 15, 70, WHITE},
        {"drawRect line", 30, 69, BLACK},
        {"beside the line", 30, 64, WHITE},
        {"multiply tint", 50, 70, Color{0, 1, 0, 1}},
    };
    for (const Probe& p : probes) EXPECT_THAT(frame.colorAt(p.x, p.y), IsColor(p.expected)) << p.what;
    // Counts dark pixels (red and green both below 0.5) in the label's area, x ≥ 40 and y 40–60;
    // more than 10 of them shows that the text was drawn.
    int ink = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            bool inLabel = x >= 40 && y >= 40 && y < 60;
            if (frame.colorAt(x, y).red < 0.5 && frame.colorAt(x, y).green < 0.5) {
                if (inLabel) ++ink;
            }
        }
    }
    EXPECT_GT(ink, 10);
}

// A layer kind that draws itself: its left half red.
class HalfRedLayer : public Layer {
public:
    // Receives the layer's size and fills only its left half; for example, a 20 x 20 layer is red
    // over x 0–10.
    void drawContent(Canvas& canvas, Size size) const override {
        canvas.fillRect(Rect(0, 0, size.width / 2, size.height), RED);
    }
};

class HalfRedView : public View {
public:
    using View::View;
    // The view's own layer is a HalfRedLayer, so the view draws through drawContent without
    // overriding drawRect.
    std::shared_ptr<Layer> makeLayer() const override { return std::make_shared<HalfRedLayer>(); }
};

// The same layer kind is drawn twice: once as a view's own layer and once as a bare sublayer at
// (20,20). Each probe pair checks one column inside and one outside the red half.
TEST_F(RenderTest, LayerKindsDrawTheirOwnContent) {
    auto root = box(Rect(0, 0, 40, 40), WHITE);
    root->addSubview(std::make_shared<HalfRedView>(Rect(0, 0, 20, 20)));
    auto sublayer = std::make_shared<HalfRedLayer>();
    sublayer->setFrame(Rect(20, 20, 20, 20));
    root->layer()->addSublayer(sublayer);
    Frame frame = renderView(*root, 1);
    EXPECT_THAT(frame.colorAt(5, 10), IsColor(RED));
    EXPECT_THAT(frame.colorAt(15, 10), IsColor(WHITE));
    EXPECT_THAT(frame.colorAt(25, 30), IsColor(RED));
    EXPECT_THAT(frame.colorAt(35, 30), IsColor(WHITE));
}

// A picture under a mask with a slanted lower edge and a white line stroked along that edge, as
// a banner draws it: the line is a sublayer added after the picture, so it lies over it.
TEST_F(RenderTest, AStrokedShapeLayerAddedAfterASubviewIsDrawnOverItAlongItsPath) {
    auto root = box(Rect(0, 0, 100, 60), BLACK);
    auto container = box(Rect(0, 0, 100, 50), std::nullopt);
    root->addSubview(container);
    // The picture is larger than the container on every side, so only the mask decides where red
    // shows.
    auto picture = std::make_shared<ImageView>(Rect(-10, -10, 120, 70));
    picture->setImage(solidImage(4, 4, 255, 0, 0));
    container->addSubview(picture);
    auto mask = std::make_shared<ShapeLayer>();
    // The mask is a quadrilateral whose lower edge slants from (0,50) up to (100,30); it is the
    // same edge the line below strokes.
    mask->setFrame(Rect(0, 0, 100, 50));
    mask->path.emplace();
    mask->path->moveTo({0, 0});
    mask->path->lineTo({100, 0});
    mask->path->lineTo({100, 30});
    mask->path->lineTo({0, 50});
    container->layer()->setMask(mask);
    auto line = std::make_shared<ShapeLayer>();
    line->setFrame(Rect(0, 0, 100, 50));
    // With no fill, only the 2-point stroke is drawn, one point on each side of the path; the mask
    // then removes the outer point.
    line->fillColor = std::nullopt;
    line->strokeColor = WHITE;
    line->lineWidth = 2;
    line->path.emplace();
    line->path->moveTo({0, 50});
    line->path->lineTo({100, 30});
    container->layer()->addSublayer(line);
    // A filled and stroked shape below every subview: the picture covers it.
    auto hidden = std::make_shared<ShapeLayer>();
    hidden->setFrame(Rect(0, 0, 100, 50));
    hidden->fillColor = WHITE;
    hidden->strokeColor = WHITE;
    hidden->path = BezierPath::rect(Rect(0, 0, 50, 20));
    // Index 0 places this shape under the picture's layer, so at pixel (20,20), which is point
    // (10,10) inside its rectangle, the red picture shows instead.
    container->layer()->insertSublayer(hidden, 0);

    // Scale 2, so each point is two pixels; the at() helper below doubles point coordinates for
    // that reason.
    Frame frame = renderView(*root, 2);
    int linePixels = 0;
    for (double x = 5; x < 100; x += 10) {
        const double edge = 50 - 0.2 * x; // the lower edge, in points
        auto at = [&](double y) { return frame.colorAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
        EXPECT_THAT(at(edge - 0.6), IsColor(WHITE)) << "the line's inner half at x " << x;
        EXPECT_THAT(at(edge - 3), IsColor(RED)) << "the picture above the line at x " << x;
        EXPECT_THAT(at(edge + 2), IsColor(BLACK)) << "masked away below the line at x " << x;
        for (int y = 0; y < frame.height(); ++y) {
            // Only the white line has a blue channel above 0.5, since the red picture and the
            // black root both have zero blue, so this counts the line's pixels in each sampled
            // column.
            if (frame.colorAt(static_cast<int>(x * 2), y).blue > 0.5) ++linePixels;
        }
    }
    // One point of the two-point line shows inside the mask: two pixels per column at scale 2.
    EXPECT_GE(linePixels, 10 * 2);
    // The upper bound allows one antialiased pixel per column on top of the two expected.
    EXPECT_LE(linePixels, 10 * 3);
    EXPECT_THAT(frame.colorAt(20, 20), IsColor(RED)) << "the filled shape lies under the picture";
}

TEST_F(RenderTest, SwitchDrawsItsTrackThumbAndBorderPerPosition) {
    const Color grey{0.5, 0.5, 0.5, 1};
    const Color green{0, 0.67, 0, 1};
    auto root = box(Rect(0, 0, 60, 40), BLACK);
    // Built with an empty frame and then given its size with setFrame, so the drawing follows the
    // later frame.
    auto toggle = std::make_shared<host::ui::Switch>(Rect(0, 0, 0, 0));
    toggle->setFrame(Rect(0, 0, 51, 31));
    toggle->inactiveColor = grey;
    toggle->setOnTintColor(green);
    toggle->inactiveBorderColor = WHITE;
    toggle->thumbTintColor = RED;
    toggle->offThumbImage = solidImage(4, 4, 0, 0, 255);
    root->addSubview(toggle);
    struct Probe {
        const char* what;
        int x, y;
        Color expected;
    };
    // Off: the thumb sits at the left, showing its off image at x 15, the track at x 40 is grey,
    // and the top edge at y 0 shows the white inactive border.
    Frame off = renderView(*root, 1);
    for (const Probe& p : std::vector<Probe>{{"off track", 40, 15, grey},
                                             {"off thumb image", 15, 15, Color{0, 0, 1, 1}},
                                             {"off border", 25, 0, WHITE}}) {
        EXPECT_THAT(off.colorAt(p.x, p.y), IsColor(p.expected)) << p.what;
    }
    toggle->setOn(true);
    // Set after setOn, yet the render uses it, so the thumb tint is read when drawing. On: the
    // thumb moves right to x 36, and the top edge shows the green track instead of a border.
    toggle->onThumbTintColor = RED;
    Frame on = renderView(*root, 1);
    for (const Probe& p : std::vector<Probe>{{"on track", 10, 15, green},
                                             {"on thumb tint", 36, 15, RED},
                                             {"no on border", 25, 0, green}}) {
        EXPECT_THAT(on.colorAt(p.x, p.y), IsColor(p.expected)) << p.what;
    }
}

TEST_F(RenderTest, SnapshotIsTheBoundsTimesTheScreenScale) {
    auto view = box(Rect(5, 5, 30, 20), RED);
    // The snapshot uses the view's bounds and ignores its (5,5) origin; the 30 x 20 view comes out
    // as 60 x 40 pixels, so the screen scale here is 2.
    auto image = snapshotView(*view);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bitmap().width, 60);
    EXPECT_EQ(image->bitmap().height, 40);
    EXPECT_EQ(image->size(), (Size{30, 20}));
    EXPECT_EQ(image->bitmap().rgba[0], 255);
    // A scale of 0 takes the screen scale, giving 20 pixels for 10 points; not opaque means
    // unfilled pixels keep alpha 0.
    auto context = makeImageContext({10, 10}, false, 0);
    context->canvas().fillRect(Rect(0, 0, 5, 10), RED);
    auto drawn = context->image();
    EXPECT_EQ(drawn->bitmap().width, 20);
    EXPECT_EQ(drawn->bitmap().rgba[3], 255);
    // Index (20·2 − 1)·4 + 3 is the alpha byte of pixel 39, the last pixel of the second row,
    // which lies in the unfilled right half.
    EXPECT_EQ(drawn->bitmap().rgba[(20 * 2 - 1) * 4 + 3], 0);
}

TEST_F(RenderTest, ScreenshotHalfWayThroughAnAnimationShowsThePresentation) {
    // Replaces the environment's window with a full-screen one, so renderScreen has something to
    // draw.
    window = std::make_shared<Window>(Application::sharedApplication().screenBounds());
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    window->setBackgroundColor(WHITE);
    auto mover = box(Rect(0, 0, 50, 50), RED);
    window->addSubview(mover);
    // Running the loop for zero time lets the window appear and lay out before the animation
    // starts.
    host::base::MainRunLoop::shared().runFor(0);
    // A 1-second linear move of the centre from x 25 to x 225; after running 500 ms, the model
    // value is already 225 but the presentation is half-way.
    View::animateWithDuration(1.0, 0, ANIMATION_CURVE_LINEAR, [&] { mover->setCenter({225, 25}); }, nullptr);
    host::base::MainRunLoop::shared().runFor(500);
    Frame frame = renderScreen();
    Rect screen = Application::sharedApplication().screenBounds();
    EXPECT_EQ(frame.width(), static_cast<int>(screen.width() * 2));
    // Half-way: centre at x 125 points, 250 pixels.
    EXPECT_THAT(frame.colorAt(250, 50), IsColor(RED));
    EXPECT_THAT(frame.colorAt(20, 50), IsColor(WHITE));
    // Had the renderer drawn the model position (x 200–250 points, so 400–500 pixels), pixel 430
    // would be red; white here shows that the in-flight presentation is drawn.
    EXPECT_THAT(frame.colorAt(430, 50), IsColor(WHITE));

    std::string path = dir.path() + "/shot.png";
    std::string error;
    ASSERT_TRUE(writeScreenshot(path, error)) << error;
    std::string bytes;
    ASSERT_TRUE(host::base::readWholeFile(path, bytes));
    Bitmap read;
    ASSERT_TRUE(decodePng(bytes, read, error)) << error;
    EXPECT_EQ(read.width, frame.width());
    EXPECT_EQ(read.height, frame.height());
    // Writing into a directory that does not exist must fail and fill in the error text.
    EXPECT_FALSE(writeScreenshot(dir.path() + "/missing/shot.png", error));
    EXPECT_FALSE(error.empty());
}

// A column of red cells, 100 x 30 points, 10 apart.
class RedCells : public CollectionViewDataSource {
public:
    // Every section reports 20 items; cells come from the "cell" identifier the test registers.
    int64_t numberOfItemsInSection(CollectionView&, int64_t) override { return 20; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                               const IndexPath& path) override {
        // Dequeued from the "cell" class the test registers, then painted red.
        auto cell = view.dequeueReusableCellWithReuseIdentifier("cell", path);
        cell->setBackgroundColor(RED);
        return cell;
    }
};

TEST_F(RenderTest, AGridScrolledUnderAHeaderStaysInsideItsFrame) {
    auto root = box(Rect(0, 0, 100, 100), WHITE);
    root->addSubview(box(Rect(0, 0, 100, 20), BLACK));
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->itemSize = {100, 30};
    auto cells = std::make_shared<RedCells>();
    // Above the header, as a page is above its title bar.
    auto grid = std::make_shared<CollectionView>(Rect(0, 20, 100, 80), layout);
    grid->registerClassForCellWithReuseIdentifier<CollectionViewCell>("cell");
    grid->setDataSource(cells);
    root->addSubview(grid);
    // Lays out first so the collection view has its cells before rendering; it is repeated after
    // the offset changes.
    root->layoutIfNeeded();
    const Frame before = renderView(*root, 1);
    // The first cell moves 25 points up: 20 of them over the header, were they drawn.
    grid->setContentOffset({0, 25});
    root->layoutIfNeeded();
    const Frame after = renderView(*root, 1);
    // Every 9th column of the header rows must match the unscrolled frame pixel for pixel.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; x += 9) {
            ASSERT_THAT(after.colorAt(x, y), IsColor(before.colorAt(x, y))) << x << "," << y;
        }
    }
    EXPECT_THAT(after.colorAt(50, 22), IsColor(RED)) << "the first cell's last 5 points";
    EXPECT_THAT(after.colorAt(50, 27), IsColor(WHITE));
    EXPECT_THAT(after.colorAt(50, 40), IsColor(RED)) << "the second cell";
    // Told not to clip, the grid's content shows outside it.
    grid->setClipsToBounds(false);
    // Unclipped, the scrolled content reaches root y −5 to 25, so red appears at y 10 over the
    // header.
    EXPECT_THAT(renderView(*root, 1).colorAt(50, 10), IsColor(RED));
}

TEST_F(RenderTest, ANonFiniteViewIsSkippedAndLoggedOnce) {
    auto root = box(Rect(0, 0, 20, 20), WHITE);
    auto broken = box(Rect(0, 0, 10, 10), BLACK);
    // NaN bounds make the view's geometry non-finite.
    broken->setBounds(Rect(0, 0, NAN, NAN));
    root->addSubview(broken);
    root->addSubview(box(Rect(10, 10, 10, 10), RED));
    Frame first = renderView(*root, 1);
    // Rendered twice, yet the test expects a single log line overall, and the red sibling must
    // still be drawn.
    Frame second = renderView(*root, 1);
    EXPECT_THAT(second.colorAt(15, 15), IsColor(RED));
    EXPECT_THAT(second.colorAt(2, 2), IsColor(WHITE));
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(RenderTest, AViewScaledToNothingDrawsNothingAndSpoilsNoSibling) {
    auto root = box(Rect(0, 0, 20, 20), WHITE);
    auto flat = box(Rect(0, 0, 20, 20), BLACK);
    flat->addSubview(box(Rect(0, 0, 20, 20), BLACK));
    // A zero scale is finite, so unlike NaN it draws nothing without a warning, and the pixel at
    // (9,9) just outside the red sibling stays white.
    flat->setTransform(host::ui::AffineTransform::makeScale(0, 0));
    root->addSubview(flat);
    root->addSubview(box(Rect(10, 10, 10, 10), RED));
    Frame frame = renderView(*root, 1);
    EXPECT_THAT(frame.colorAt(10, 10), IsColor(RED));
    EXPECT_THAT(frame.colorAt(9, 9), IsColor(WHITE));
    EXPECT_THAT(frame.colorAt(2, 2), IsColor(WHITE));
    EXPECT_TRUE(logLines.empty());
}

TEST_F(RenderTest, TextIsPlainAndDamagedTextIsRepaired) {
    Font font = Font::systemFontOfSize(20);
    // In measureText, a width of 0 means no wrapping and a line count of 0 means no limit. Markup
    // is measured as literal characters, so the 8 characters of "<b>x</b>" are more than four
    // times as wide as "x".
    Size markup = measureText({TextRun{"<b>x</b>", font}}, 0, 0);
    Size plain = measureText({TextRun{"x", font}}, 0, 0);
    EXPECT_GT(markup.width, plain.width * 4);
    // The two damaged bytes still take width, so they are replaced by visible characters rather
    // than dropped or cutting the measurement short.
    Size damaged = measureText({TextRun{"ok \xff\xfe", font}}, 0, 0);
    EXPECT_GT(damaged.width, plain.width * 3);
    // Wrapping at a width gives more lines.
    Size wrapped = measureText({TextRun{"one two three four five six", font}}, 60, 0);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, plain.height * 2);
    // The same text limited to 2 lines comes out shorter than with no limit.
    Size twoLines = measureText({TextRun{"one two three four five six", font}}, 60, 2);
    EXPECT_LT(twoLines.height, wrapped.height);
    // A name missing from the table falls back to the fallback family; setFontTable then supplies
    // the mapping the next lookup uses.
    EXPECT_EQ(faceForFont("Unknown-Font").family, FALLBACK_FONT_FAMILY);
    setFontTable({{"OpenSans-Semibold", FontFace{"DejaVu Serif", true, false}}});
    EXPECT_EQ(faceForFont("OpenSans-Semibold").family, "DejaVu Serif");
}

// A label sized to fit its text draws all of it at any screen scale: text measured at one scale
// must not come out wider, and so cut short, at another.
TEST_F(RenderTest, ALabelSizedToFitDrawsTheSameAsInAWiderFrameAtEveryScale) {
    for (double pointSize : {11.0, 15.0, 22.0, 25.0, 30.0}) {
        for (const char* text : {"x", "00:02", "Play all", "Wm", "\xe2\x9c\x95"}) {
            auto label = std::make_shared<Label>();
            label->setFont(Font::systemFontOfSize(pointSize));
            label->setTextColor(BLACK);
            label->setText(text);
            // A size of {0,0} asks for the text's unconstrained size.
            const Size fit = label->sizeThatFits({0, 0});
            for (double scale : {1.0, 2.0, 3.0}) {
                // The root is 40 points wider than the text, so the fitted and wide renders have
                // the same size and can be compared over every pixel.
                auto root = box(Rect{0, 0, fit.width + 40, fit.height + 4}, WHITE);
                root->addSubview(label);
                label->setFrame(Rect{0, 0, fit.width, fit.height});
                Frame fitted = renderView(*root, scale);
                label->setFrame(Rect{0, 0, fit.width + 40, fit.height});
                // Left alignment is applied only for the wide frame, which keeps its text at the
                // same x as in the exact-fit frame.
                label->setTextAlignment(TextAlignment::LEFT);
                Frame wide = renderView(*root, scale);
                int differing = 0;
                for (int y = 0; y < fitted.height(); ++y)
                    for (int x = 0; x < fitted.width(); ++x)
                        if (!::testing::Value(fitted.colorAt(x, y), IsColor(wide.colorAt(x, y)))) ++differing;
                EXPECT_EQ(differing, 0) << text << " at " << pointSize << " pt, scale " << scale;
                // The same label is reused for each scale, so it is detached before the next root
                // adopts it.
                label->removeFromSuperview();
            }
        }
    }
}

// Counts the pixels of a that fall outside the matcher's tolerance of b; it walks a's size, so b
// must be at least as large.
int differingPixels(const Frame& a, const Frame& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!::testing::Value(a.colorAt(x, y), IsColor(b.colorAt(x, y)))) ++differing;
    return differing;
}

// A field that fits its text draws all of it, in the shrunk font, left of its right view: as a
// label with that font in the text rectangle would.
TEST_F(RenderTest, AFieldThatFitsItsTextDrawsItWholeInTheShrunkFont) {
    auto root = box(Rect(0, 0, 140, 30), WHITE);
    // A 140-point field with a 30-point right view always shown; at 16 pt the address does not
    // fit, so the first render cuts it.
    auto field = std::make_shared<TextField>(Rect(0, 0, 140, 30));
    field->setFont(Font::systemFontOfSize(16));
    field->setText("someone.with.a.long.name@example.com");
    field->setRightView(std::make_shared<View>(Rect(0, 0, 30, 30)));
    field->setRightViewMode(ViewMode::ALWAYS);
    root->addSubview(field);
    Frame cut = renderView(*root, 2);
    field->setAdjustsFontSizeToFitWidth(true);
    Frame fitted = renderView(*root, 2);
    // Fitting must have shrunk the font below 12 pt for the comparison to mean anything.
    ASSERT_LT(field->effectiveFont().pointSize, 12);

    auto reference = box(Rect(0, 0, 140, 30), WHITE);
    // The reference label sits in the field's text rectangle with the shrunk font, so matching it
    // pixel for pixel shows the field drew the whole text there.
    auto label = std::make_shared<Label>(field->textRect());
    label->setFont(field->effectiveFont());
    label->setText(field->text());
    label->setTextAlignment(TextAlignment::LEFT);
    reference->addSubview(label);
    Frame expected = renderView(*reference, 2);
    EXPECT_EQ(differingPixels(fitted, expected), 0);
    EXPECT_GT(differingPixels(cut, expected), 0); // without fitting the text is cut short
    for (int y = 0; y < fitted.height(); ++y) {
        // Point 110 is where the 30-point right view begins, so at scale 2 every pixel from x 220
        // onward must stay white.
        for (int x = 2 * 110; x < fitted.width(); ++x) {
            ASSERT_THAT(fitted.colorAt(x, y), IsColor(WHITE)) << "text under the right view at " << x << "," << y;
        }
    }
}

// A word-wrapping label with a line limit shows the whole lines that fit, breaking inside a word
// only when the word alone is wider than a line, and no ellipsis: it draws and sizes as a label of
// just those words without a limit. A truncating label keeps its ellipsis.
TEST_F(RenderTest, AWordWrappingLabelShowsTheLinesThatFitAndDropsTheRest) {
    // A fixed-width face, so a line holds a known number of characters.
    setFontTable({{"Mono", FontFace{"DejaVu Sans Mono", false, false}}});
    const Font font = Font::fontWithName("Mono", 18);
    // In a fixed-width face one character's width gives the width of any run of characters.
    const double character = measureText({TextRun{"x", font}}, 0, 0).width;
    const std::string text = "No new episodes on this day";
    const struct {
        int characters, lines;
        const char* shown;
    } cases[] = {
        {15, 2, "No new episodes on this day"}, // it all fits
        {8, 0, "No new episodes on this day"},  // no limit
        {8, 2, "No new episodes"},
        {8, 1, "No new"},
        {6, 2, "No new episod"}, // "episodes" is longer than a line: broken by its characters
        {4, 3, "No new epis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.characters) + " characters, " + std::to_string(c.lines) + " lines");
        // Half a character of slack lets exactly n characters fit; for example, 8 characters gives
        // a width of 8.5 characters.
        const double width = (c.characters + 0.5) * character;
        auto draw = [&](const std::string& shown, int lines, LineBreakMode mode, Size* fit) {
            auto root = box(Rect(0, 0, width, 90), WHITE);
            auto label = std::make_shared<Label>(Rect(0, 0, width, 90));
            label->setFont(font);
            label->setTextColor(BLACK);
            label->setTextAlignment(TextAlignment::CENTER);
            label->setText(shown);
            label->setNumberOfLines(lines);
            label->setLineBreakMode(mode);
            root->addSubview(label);
            *fit = label->sizeThatFits({width, 0});
            return renderView(*root, 2);
        };
        Size wrappedFit, expectedFit, truncatedFit;
        Frame wrapped = draw(text, c.lines, LineBreakMode::WORD_WRAP, &wrappedFit);
        // The reference is just the visible words with no line limit, which the limited label must
        // match in pixels and in size.
        Frame expected = draw(c.shown, 0, LineBreakMode::WORD_WRAP, &expectedFit);
        Frame truncated = draw(text, c.lines, LineBreakMode::TRUNCATING_TAIL, &truncatedFit);
        EXPECT_EQ(differingPixels(wrapped, expected), 0);
        EXPECT_EQ(wrappedFit, expectedFit);
        EXPECT_EQ(measureText({TextRun{text, font}}, width, c.lines, LineBreakMode::WORD_WRAP),
                  measureText({TextRun{c.shown, font}}, width, 0, LineBreakMode::WORD_WRAP));
        // When everything fits there is nothing to truncate, so even the truncating label matches;
        // otherwise its ellipsis makes it differ.
        if (text == c.shown) {
            EXPECT_EQ(differingPixels(truncated, expected), 0);
        } else {
            EXPECT_GT(differingPixels(truncated, expected), 0); // the ellipsis
        }
    }
}

// Rows coloured by their distance from the selected one.
class ColouredRows : public PickerViewDataSource, public PickerViewDelegate {
public:
    int numberOfComponentsInPickerView(PickerView&) override { return 1; }
    int numberOfRowsInComponent(PickerView&, int) override { return 10; }
    // Each row's colour depends on whether it is the selected row in component 0 at the time it is
    // asked for; the reusable view passed in is ignored.
    std::shared_ptr<View> viewForRow(PickerView& picker, int row, int, std::shared_ptr<View>) override {
        auto view = std::make_shared<View>();
        view->setBackgroundColor(row == picker.selectedRowInComponent(0) ? RED : Color{0, 0, 1, 1});
        return view;
    }
};

TEST_F(RenderTest, APickerDrawsItsRowViewsAroundTheSelectedRow) {
    auto rows = std::make_shared<ColouredRows>();
    auto picker = std::make_shared<PickerView>(Rect(0, 0, 60, 120));
    picker->setBackgroundColor(WHITE);
    picker->setDataSource(rows);
    picker->setDelegate(rows);
    // Selects row 4 without animation, before the picker is drawn.
    picker->selectRow(4, 0, false);
    Frame frame = renderView(*picker, 1);
    // The selected row is drawn centred in the 120-point picker, at y 60.
    EXPECT_THAT(frame.colorAt(30, 60), IsColor(RED));                  // the selected row in the middle
    EXPECT_THAT(frame.colorAt(30, 20), IsColor((Color{0, 0, 1, 1}))); // one row above
    EXPECT_THAT(frame.colorAt(30, 100), IsColor((Color{0, 0, 1, 1})));
    EXPECT_THAT(frame.colorAt(30, 5), IsColor(WHITE)); // no room for a whole row
}

TEST_F(RenderTest, TheBundleFontTableMapsNamesAndStaysInsideTheBundle) {
    // Uninstalls so the next install() reads the font table from the bundle set up below.
    uninstallForTesting();
    // Three entries: one whose file is missing, with bold given as the string "true"; one whose
    // file path leaves the bundle; and one with only a name.
    std::string table = R"({"version": 1, "fonts": [
        {"name": "OpenSans-Semibold", "family": "DejaVu Sans", "bold": "true", "file": "Fonts/missing.ttf"},
        {"name": "Escape", "family": "DejaVu Serif", "file": "../outside.ttf"},
        {"name": "Broken"}]})";
    ASSERT_TRUE(host::base::writeFileAtomically(dir.path() + "/fonts.json", table));
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(dir.path()));
    install();
    // The main bundle is cleared right after installing, yet the mappings remain, so the table is
    // read during install().
    host::base::Bundle::setMainBundle(nullptr);
    EXPECT_EQ(faceForFont("OpenSans-Semibold").family, "DejaVu Sans");
    EXPECT_TRUE(faceForFont("OpenSans-Semibold").bold);
    EXPECT_EQ(faceForFont("Escape").family, "DejaVu Serif");
    EXPECT_EQ(faceForFont("Broken").family, FALLBACK_FONT_FAMILY);
    // Only the escaping path is logged; the missing file and the entry without a family produce no
    // line. Even so, the escaping entry's family is still mapped.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("outside the bundle"), std::string::npos);
}

} // namespace
} // namespace host::render

// Fontconfig keeps its font lists for the life of the process (pango's font map holds them and
// is never freed): not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // Declared with C linkage outside the namespaces so the leak sanitizer runtime finds it by
    // name; each line of the returned string suppresses leaks from one library.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}
