// A generated 1280x720 screen: a paging scroll view of three pages whose first page is a
// 200-item collection view (flow layout; each cell an image view and two labels).
//
// Frames: scrolled by 1 pt (layout pass, visible-cell update, one hit test), after reloadData,
// and with nothing changed; "cells_created" counts the cells ever made. Screenshots: the
// renderer's picture of the screen beside a plain cairo peer painting the same rectangles, images
// and text ("ratio" = renderer / peer), and PNG writing beside cairo_surface_write_to_png.
//
// Instruction counts: `ui_bench callgrind <scroll|reload|idle> [frames]` runs just those frames
// inside `measuredFrames`, for `valgrind --tool=callgrind --toggle-collect=measuredFrames*`.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TileGrid.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/CollectionView.h"
#include "host/ui/Label.h"
#include "host/ui/ScrollView.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace {

using namespace host::ui;

constexpr double WIDTH = 1280;
constexpr double HEIGHT = 720;
constexpr int ITEMS = 200;

std::shared_ptr<const Image> tileImage() {
    static std::shared_ptr<const Image> image = [] {
        Bitmap b{120, 90, {}};
        b.rgba.resize(120 * 90 * 4);
        for (int i = 0; i < 120 * 90; ++i) {
            b.rgba[i * 4] = static_cast<uint8_t>(i * 7);
            b.rgba[i * 4 + 1] = static_cast<uint8_t>(i / 120 * 3);
            b.rgba[i * 4 + 2] = 128;
            b.rgba[i * 4 + 3] = 255;
        }
        return Image::imageWithBitmap(std::move(b));
    }();
    return image;
}

// The screen, built once per process.
struct Screen {
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> pager;
    std::shared_ptr<CollectionView> grid;
    std::shared_ptr<bench::TileSource> source = std::make_shared<bench::TileSource>(ITEMS, tileImage());

    Screen() {
        host::device::setMainScreen(host::device::Screen{WIDTH, HEIGHT, 1.0f});
        host::render::install();
        window = std::make_shared<Window>(Rect(0, 0, WIDTH, HEIGHT));
        window->setBackgroundColor(Color{0, 0, 0, 1});
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        pager = std::make_shared<ScrollView>(Rect(0, 0, WIDTH, HEIGHT));
        pager->setPagingEnabled(true);
        pager->setContentSize({WIDTH * 3, HEIGHT});
        window->rootViewController()->view()->addSubview(pager);
        grid = std::make_shared<CollectionView>(Rect(0, 0, WIDTH, HEIGHT), std::make_shared<CollectionViewFlowLayout>());
        grid->registerClassForCellWithReuseIdentifier<bench::TileCell>("tile");
        grid->setDataSource(source);
        grid->setDelegate(source);
        pager->addSubview(grid);
        window->layoutIfNeeded();
        host::base::MainRunLoop::shared().runOnce();
    }
};

Screen& screen() {
    static auto* s = new Screen;
    return *s;
}

double s_offset = 0;
double s_step = 1;

void scrollFrame(Screen& s) {
    s_offset += s_step;
    double max = s.grid->contentSize().height - HEIGHT;
    if (s_offset >= max || s_offset <= 0) s_step = -s_step;
    s.grid->setContentOffset({0, s_offset});
    s.window->layoutIfNeeded();
    benchmark::DoNotOptimize(s.window->hitTest({WIDTH / 2, HEIGHT / 2}));
}

void reloadFrame(Screen& s) {
    s.grid->reloadData();
    s.window->layoutIfNeeded();
}

void idleFrame(Screen& s) { s.window->layoutIfNeeded(); }

void BM_ScrollFrame(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state) scrollFrame(s);
    state.counters["cells_created"] = static_cast<double>(s.grid->createdViewCountForTesting());
}
BENCHMARK(BM_ScrollFrame);

void BM_ReloadFrame(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state) reloadFrame(s);
    state.counters["cells_created"] = static_cast<double>(s.grid->createdViewCountForTesting());
}
BENCHMARK(BM_ReloadFrame);

void BM_IdleFrame(benchmark::State& state) {
    Screen& s = screen();
    s.window->layoutIfNeeded();
    for (auto _ : state) idleFrame(s);
}
BENCHMARK(BM_IdleFrame);

// The peer: the same rectangles, images and text straight onto cairo.
void peerPaint(cairo_surface_t* surface, cairo_surface_t* image, Screen& s) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    PangoFontDescription* bold = pango_font_description_from_string("DejaVu Sans Bold");
    pango_font_description_set_absolute_size(bold, 16 * PANGO_SCALE);
    PangoFontDescription* regular = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(regular, 13 * PANGO_SCALE);
    Point offset = s.grid->contentOffset();
    for (auto& cell : s.grid->visibleCells()) {
        Rect f = cell->frame();
        double x = f.minX() - offset.x;
        double y = f.minY() - offset.y;
        cairo_rectangle(cr, x, y, f.width(), f.height());
        cairo_set_source_rgb(cr, 0.15, 0.15, 0.2);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, 240, 130);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, 2, 130.0 / 90);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        auto& tile = static_cast<bench::TileCell&>(*cell);
        struct Text {
            std::string text;
            PangoFontDescription* font;
            double top;
            double gray;
        };
        for (const Text& t : {Text{tile.title->text(), bold, 134, 1}, Text{tile.subtitle->text(), regular, 156, 0.8}}) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            pango_layout_set_font_description(layout, t.font);
            pango_layout_set_text(layout, t.text.c_str(), -1);
            pango_layout_set_width(layout, 232 * PANGO_SCALE);
            cairo_move_to(cr, x + 4, y + t.top);
            cairo_set_source_rgb(cr, t.gray, t.gray, t.gray);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
    }
    pango_font_description_free(bold);
    pango_font_description_free(regular);
    cairo_destroy(cr);
}

cairo_surface_t* peerImage() {
    static cairo_surface_t* surface = [] {
        auto image = tileImage();
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 90);
        cairo_surface_flush(s);
        const auto& rgba = image->bitmap().rgba;
        auto* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < 90; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            for (int x = 0; x < 120; ++x) {
                const uint8_t* p = &rgba[static_cast<size_t>(y * 120 + x) * 4];
                row[x] = 0xff000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }();
    return surface;
}

void BM_Screenshot(benchmark::State& state) {
    Screen& s = screen();
    s.grid->setContentOffset({0, 333});
    s.window->layoutIfNeeded();
    cairo_surface_t* peerSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
    benchmark::DoNotOptimize(host::render::renderScreen());
    peerPaint(peerSurface, peerImage(), s);
    double rendererSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(host::render::renderScreen());
        auto t1 = std::chrono::steady_clock::now();
        peerPaint(peerSurface, peerImage(), s);
        auto t2 = std::chrono::steady_clock::now();
        rendererSeconds += std::chrono::duration<double>(t1 - t0).count();
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    cairo_surface_destroy(peerSurface);
    state.counters["renderer_ms"] = rendererSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["peer_ms"] = peerSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = rendererSeconds / peerSeconds;
}
BENCHMARK(BM_Screenshot)->Unit(benchmark::kMillisecond);

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void BM_PngWrite(benchmark::State& state) {
    Screen& s = screen();
    host::render::Frame frame = host::render::renderScreen();
    // The peer writes the same pixels: a copy of the frame as a cairo surface.
    auto bitmap = frame.toBitmap();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    cairo_t* cr = cairo_create(surface);
    peerPaint(surface, peerImage(), s);
    cairo_destroy(cr);
    double oursSeconds = 0;
    double peerSeconds = 0;
    size_t oursBytes = 0;
    size_t peerBytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string ours = frame.encodePng();
        auto t1 = std::chrono::steady_clock::now();
        std::string peer;
        cairo_surface_write_to_png_stream(surface, appendBytes, &peer);
        auto t2 = std::chrono::steady_clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
        oursBytes = ours.size();
        peerBytes = peer.size();
    }
    cairo_surface_destroy(surface);
    state.counters["ours_ms"] = oursSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["cairo_ms"] = peerSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = oursSeconds / peerSeconds;
    state.counters["ours_kb"] = static_cast<double>(oursBytes) / 1024;
    state.counters["cairo_kb"] = static_cast<double>(peerBytes) / 1024;
}
BENCHMARK(BM_PngWrite)->Unit(benchmark::kMillisecond);

} // namespace

extern "C" __attribute__((noinline)) void measuredFrames(void (*frame)(Screen&), Screen& s, int count) {
    for (int i = 0; i < count; ++i) frame(s);
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "callgrind") == 0) {
        Screen& s = screen();
        int frames = argc >= 4 ? std::atoi(argv[3]) : 100;
        void (*frame)(Screen&) = std::strcmp(argv[2], "reload") == 0 ? reloadFrame
                                 : std::strcmp(argv[2], "idle") == 0  ? idleFrame
                                                                      : scrollFrame;
        // Two screens of scrolling first, so the pool is full and caches are warm.
        for (int i = 0; i < 2 * static_cast<int>(HEIGHT); ++i) scrollFrame(s);
        frame(s);
        measuredFrames(frame, s, frames);
        std::printf("frames %d cells_created %zu\n", frames, s.grid->createdViewCountForTesting());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
