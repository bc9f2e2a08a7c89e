/*
 * Tests the window host against a real SDL window: drawing, letterboxing, clicks, sound, pacing,
 * closing and the icon. Most tests open a host through the WindowTest fixture, run a number of
 * frames, then look at its counters or at single pixels of a captured picture. Some change SDL's
 * environment variables, which has to happen before the host is created. The tests for renderer
 * names and device nodes need no window, and the last test asks xprop what the display server was
 * told.
 */
#include "engine/audio/audio_source.h"
#include "engine/audio/null_audio_device.h"
#include "engine/backend/render/renderer.h"
#include "engine/backend/sdl/graphics_device.h"
#include "engine/backend/sdl/sdl_audio_device.h"
#include "engine/core/log.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "tests/desktop/window_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <SDL_syswm.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <vector>
#include <cstdlib>

namespace {

constexpr Color kBoxColor {230, 120, 30, 255};
// Taken from the renderer's defaults, so a change of colour there does not break these tests.
constexpr Color kBarColor = RendererOptions {}.barColor;
constexpr Color kCanvasColor = RendererOptions {}.canvasColor;

/// A clickable orange box in the middle of the canvas: x 340..740, y 860..1060.
struct CentreButton {
    // Create it after the host, so that it is destroyed before the engine that owns its node.
    explicit CentreButton(Engine& engine)
        : node(engine.GetScene().Root().AddChild("Box"))
    {
        node.SetSizeDelta({400, 200});
        node.AddWidget<Image>().SetColor(kBoxColor);
        // The handler keeps this pointer, so the object must stay where it was built.
        clicked = node.AddWidget<Button>().OnClick([this] { ++clicks; });
    }
    Node& node;
    Subscription clicked;
    int clicks = 0;
};

// Compares exactly, without tolerance, so the points tested should lie well inside an area and not
// on a scaled edge. The int casts make the channels print as numbers.
void ExpectColor(const SDL_Surface& surface, int x, int y, Color expected, const char* what)
{
    const Color seen = PixelOf(surface, x, y);
    EXPECT_EQ(seen, expected) << what << " at " << x << "," << y << ": " << int(seen.r) << " " << int(seen.g) << " "
                              << int(seen.b);
}

} // namespace

using WindowHostTest = WindowTest;

TEST_F(WindowHostTest, OpensTheWindowAndDrawsTheSceneOnlyWhenItChanged)
{
    auto host = OpenWindow();
    ASSERT_TRUE(host);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(host->Window(), &width, &height);
    EXPECT_EQ(width, 540);
    EXPECT_EQ(height, 960);
    CentreButton box(host->GetEngine());

    RunFrames(*host, 1);
    EXPECT_EQ(host->FramesPresented(), 1u);
    // 1 + 30 frames are run, yet the count of presented ones stays at 1: only the first had
    // something new to show.
    RunFrames(*host, 30);
    EXPECT_EQ(host->FramesRun(), 31u);
    EXPECT_EQ(host->FramesPresented(), 1u) << "a scene that stands still is not drawn again";

    box.node.SetAnchoredPosition({0, 300});
    RunFrames(*host, 1);
    EXPECT_EQ(host->FramesPresented(), 2u);
    // Nothing in the scene changed since the last frame, so only this event can cause the third
    // picture.
    PushWindowEvent(*host, SDL_WINDOWEVENT_EXPOSED);
    RunFrames(*host, 1);
    EXPECT_EQ(host->FramesPresented(), 3u) << "a window that lost its picture is drawn again";

    Result<SdlSurface> picture = host->Capture();
    ASSERT_TRUE(picture.Ok()) << picture.GetError().message;
    ASSERT_EQ(picture.Value()->w, 540);
    ASSERT_EQ(picture.Value()->h, 960);
    // Half scale: the box moved 300 canvas pixels down covers y 580..680 of the window.
    ExpectColor(*picture.Value(), 270, 630, kBoxColor, "the box");
    // The middle of the window, which the box covered at y 430..530 before it moved.
    ExpectColor(*picture.Value(), 270, 480, kCanvasColor, "where the box was");
}

TEST_F(WindowHostTest, LetterboxesAResizedWindowAndClicksStillLandOnTheCanvas)
{
    auto host = OpenWindow();
    ASSERT_TRUE(host);
    CentreButton box(host->GetEngine());
    RunFrames(*host, 1);

    // A shape much wider than the canvas, so the height sets the scale: 800 / 1920 of 1080 is 450
    // pixels of width.
    SDL_SetWindowSize(host->Window(), 1000, 800);
    // The display server answers the resize with events of its own.
    ASSERT_TRUE(PollUntil([&] { return host->Input().Geometry().outputWidth == 1000; }, [&] { RunFrames(*host, 1); }))
        << "the window is still " << host->Input().Geometry().outputWidth << " wide";
    Result<SdlSurface> picture = host->Capture();
    ASSERT_TRUE(picture.Ok()) << picture.GetError().message;
    ASSERT_EQ(picture.Value()->w, 1000);
    ASSERT_EQ(picture.Value()->h, 800);
    // The canvas is 800 high and 450 wide in the middle, bars of 275 on each side.
    ExpectColor(*picture.Value(), 100, 400, kBarColor, "the left bar");
    ExpectColor(*picture.Value(), 900, 400, kBarColor, "the right bar");
    ExpectColor(*picture.Value(), 300, 100, kCanvasColor, "the canvas");
    // At this scale the box covers about x 417..583 and y 358..442.
    ExpectColor(*picture.Value(), 500, 400, kBoxColor, "the box in the middle");

    // The click is given in canvas units, so it only hits the box if the host maps window
    // positions back through the new scale and bars.
    Click(*host, box.node.WorldCenter());
    EXPECT_EQ(box.clicks, 1);
    // 100 canvas units are about 42 pixels here, so this lands near x 233, left of the canvas edge
    // at 275.
    Click(*host, {-100, 960}); // on the bar beside the canvas
    EXPECT_EQ(box.clicks, 1);
}

TEST_F(WindowHostTest, TheSoundCardPullsTheMixAtItsOwnRate)
{
    auto host = OpenWindow();
    ASSERT_TRUE(host);
    ASSERT_FALSE(host->Silent());
    auto* device = dynamic_cast<SdlAudioDevice*>(host->GetEngine().Device());
    ASSERT_NE(device, nullptr);
    // The mixer follows whatever rate the device was opened with, so no fixed figure is expected.
    EXPECT_EQ(host->GetEngine().Mixer().SampleRate(), device->SampleRate());
    EXPECT_GT(device->BufferFrames(), 0);
    // 4096 frames are about 85 ms at 48000 Hz.
    EXPECT_LE(device->BufferFrames(), 4096) << "a short block keeps sound in step with taps";
    // The device runs on its own thread; give it a moment of real time to ask for blocks.
    EXPECT_TRUE(PollUntil([&] { return device->FramesMixed() >= 2 * device->BufferFrames(); }))
        << device->FramesMixed() << " frames mixed";
}

TEST_F(WindowHostTest, WithoutASoundCardTheGameRunsSilentWithOneWarning)
{
    // Must come before the window opens, as SDL reads the variable when it starts audio.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Also set up before the window, so that it catches the warning given while the host is being
    // created.
    LogCapture log;
    auto host = OpenWindow();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->Silent());
    EXPECT_NE(dynamic_cast<NullAudioDevice*>(host->GetEngine().Device()), nullptr);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "without sound"));

    AudioSource source(host->GetEngine().Mixer());
    // One second of stereo at 48000 Hz, long enough not to end within the six frames below.
    source.SetClip(AudioClip("tone", 48000, 2, std::vector<float>(48000 * 2, 0.5f)));
    source.Play();
    RunFrames(*host, 6);
    // Six frames must move the clip on by more than 15 ms each on average.
    EXPECT_GT(source.Time(), 0.09) << "the null device still plays time forward with the frames";
}

TEST_F(WindowHostTest, RunPacesFramesAndEndsWhenTheWindowCloses)
{
    auto host = OpenWindow();
    ASSERT_TRUE(host);
    // Run stops as soon as the condition holds, and ending this way does not count as a close
    // request.
    host->Run([&] { return host->FramesRun() >= 5; });
    EXPECT_EQ(host->FramesRun(), 5u);
    EXPECT_FALSE(host->CloseRequested());

    // Queued before Run, which has no stop condition this time and relies on the close to return.
    PushWindowEvent(*host, SDL_WINDOWEVENT_CLOSE);
    host->Run();
    EXPECT_TRUE(host->CloseRequested());
    // After a close request Step keeps telling its caller to stop.
    EXPECT_FALSE(host->Step());
}

TEST(WindowHostRenderer, TellsOpenGlDrawnOnTheProcessorFromAGraphicsCard)
{
    // The AMD name contains "LLVM" though it is a graphics card, so that word alone must not
    // decide. An empty name is not taken for drawing on the processor.
    const struct {
        const char* name;
        bool processor;
    } cases[] {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(RasterisesOnTheProcessor(each.name), each.processor) << each.name;
}

TEST(WindowHostRenderer, FindsAGraphicsDeviceByItsNode)
{
    // "dri/by-path" shows that a dri folder is not enough; it has to hold a card or render node.
    const struct {
        std::vector<const char*> nodes;
        bool device;
    } cases[] {
        {{}, false},
        {{"dri/by-path"}, false},
        {{"dri/card0"}, true},
        {{"dri/renderD128"}, true},
        {{"nvidiactl"}, true},
    };
    for (const auto& each : cases) {
        // A fresh folder for each case, so no node is left over from the one before.
        TempDir devices;
        for (const char* node : each.nodes) {
            std::filesystem::create_directories((devices / node).parent_path());
            // A plain one-byte file stands in for the device, so the check has to go by name and
            // not by file type.
            std::ofstream(devices / node).put('\0');
        }
        EXPECT_EQ(HasGraphicsDevice(devices.Path()), each.device) << (each.nodes.empty() ? "none" : each.nodes[0]);
    }
}

TEST_F(WindowHostTest, WithoutAGraphicsDeviceNoOpenGlDriverIsLoaded)
{
    if (HasGraphicsDevice("/dev"))
        GTEST_SKIP() << "this machine has a graphics device";
    // A driver named in the environment could decide the renderer in place of the host's own
    // choice.
    unsetenv("SDL_RENDER_DRIVER");
    std::unique_ptr<WindowHost> host = OpenWindow();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->RendererName(), "software");
    // Lists every file mapped into this process, so a Mesa driver library loaded at any time up to
    // now and still mapped would show up.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("_dri.so"))) << "an OpenGL driver was loaded";
}

TEST(WindowHostNoDisplay, SaysThereIsNoDisplay)
{
    const char* previous = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the pointer getenv returned.
    const std::string saved = previous ? previous : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WindowHost::Options options;
    options.inMemoryStore = true;
    Result<std::unique_ptr<WindowHost>> host = WindowHost::Create(std::move(options));
    // Put back before the assertions, since a failing ASSERT leaves the function at once and later
    // tests need the display.
    if (previous)
        setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(host.Ok());
    EXPECT_NE(host.GetError().message.find("no display"), std::string::npos) << host.GetError().message;
}

namespace {

/// The size of the window's _NET_WM_ICON as xprop tells it ("Icon (256 x 256)"), or
/// what xprop said instead.
std::string WindowIconProperty(const std::string& display, SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL wants the caller's version filled in before the call and refuses the request without it.
    SDL_VERSION(&info.version);
    // The subsystem is checked first, as info.x11 is only meaningful for an X11 window.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return "not an X11 window";
    // Eight bytes hold the two 32-bit numbers, width and height, that begin the property, so the
    // pixels are not fetched. Error text is joined to the output, so it appears in a failing
    // test's message.
    const std::string command = fmt::format(
        "xprop -display {} -id {} -len 8 _NET_WM_ICON 2>&1", display, static_cast<unsigned long>(info.info.x11.window));
    std::string output;
    // If the command cannot be started the result stays empty and matches nothing the test looks
    // for.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

} // namespace

TEST_F(WindowHostTest, ShowsTheGamesIconAndOpensWithoutOne)
{
    // The shell reports a missing xprop with a nonzero status, and the test is skipped, not
    // failed.
    if (std::system("command -v xprop >/dev/null") != 0)
        GTEST_SKIP() << "xprop (x11-utils) is not installed to read the window's icon";
    auto host = OpenWindow();
    ASSERT_TRUE(host);
    RunFrames(*host, 1); // sends what the window asked of the display server
    EXPECT_THAT(WindowIconProperty(display->Name(), host->Window()), testing::HasSubstr("Icon (256 x 256)"))
        << "the 256 px icon drawn at build time";
    host.reset();

    const TempDir empty;
    Result<SdlSurface> missing = LoadWindowIcon(empty.Path());
    ASSERT_FALSE(missing.Ok());
    // The message has to name the full path that was tried, so a user can see which file is
    // missing.
    EXPECT_THAT(missing.GetError().message, testing::HasSubstr((empty.Path() / "Icons" / "songquiz.png").string()));
    WindowHost::Options bare;
    // Points the host at the same empty folder, so its icon cannot be loaded either.
    bare.paths = Paths {{}, empty.Path()};
    auto plain = OpenWindow(std::move(bare));
    ASSERT_TRUE(plain) << "a missing icon is no reason not to open the window";
    RunFrames(*plain, 1);
    // What xprop prints for a property the window does not have.
    EXPECT_THAT(WindowIconProperty(display->Name(), plain->Window()), testing::HasSubstr("not found"));
}
