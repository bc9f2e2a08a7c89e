#include "engine/backend/sdl/window_host.h"

#include "engine/backend/render/image_library.h"

#include "engine/audio/null_audio_device.h"
#include "engine/backend/render/font_library.h"
#include "engine/backend/render/renderer.h"
#include "engine/backend/sdl/graphics_device.h"
#include "engine/backend/sdl/sdl_audio_device.h"
#include "engine/backend/sdl/system_allocations.h"
#include "engine/core/log.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

/// SDL's video and events for as long as a window host lives; SDL counts the starts, so
/// hosts made one after another (tests) each get a fresh start.
struct WindowHost::VideoSubsystem {
    VideoSubsystem() = default;
    ~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

namespace {

/// The name the OpenGL driver behind SDL's renderer gives itself (GL_RENDERER); empty when the
/// renderer draws with something else.
std::string GlRendererName(SDL_Renderer* renderer)
{
    SDL_RendererInfo info {};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::string_view(info.name).rfind("opengl", 0) != 0)
        return {};
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    // SDL made the renderer's context current on this thread.
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

SdlRendererHandle MakeRenderer(SDL_Window* window, RendererKind kind)
{
    // Asking SDL for an accelerated renderer on a machine without a graphics card loads Mesa's
    // software rasteriser (tens of megabytes that stay mapped after it is let go) only to learn
    // that we draw faster ourselves. A renderer named by SDL_RENDER_DRIVER is always tried.
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (named && std::string_view(named) == "software") {
        kind = RendererKind::Software;
    } else if (kind == RendererKind::Accelerated && !named && !HasGraphicsDevice("/dev")) {
        Log::Info("window: no graphics device under /dev; drawing in software");
        kind = RendererKind::Software;
    }
    if (kind == RendererKind::Accelerated) {
        SDL_Renderer* made = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!made) {
            Log::Warning("window: no accelerated renderer ({}); drawing in software", SDL_GetError());
        } else if (const std::string gl = GlRendererName(made); !named && RasterisesOnTheProcessor(gl)) {
            // No graphics card: the GL driver fills every pixel on the processor, all of them
            // each frame. SDL's software renderer lets ours draw only what changed.
            Log::Info("window: OpenGL is drawn by {} on the processor; drawing in software", gl);
            SDL_DestroyRenderer(made);
        } else {
            return {made, &SDL_DestroyRenderer};
        }
    }
    DrawSoftwareStraightToTheWindow();
    return {SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE), &SDL_DestroyRenderer};
}

/// SDL falls back to drivers that draw nowhere when it finds no display; those count as a
/// display only when someone asked for them by name (SDL_VIDEODRIVER), as a test might.
bool IsDisplayDriver(const char* driver)
{
    if (!driver)
        return false;
    const std::string_view name = driver;
    if (name != "offscreen" && name != "dummy")
        return true;
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return requested && std::string_view(requested).find(name) != std::string_view::npos;
}

} // namespace

Result<SdlSurface> LoadWindowIcon(const std::filesystem::path& assetsDir)
{
    const std::filesystem::path file = assetsDir / "Icons" / "songquiz.png";
    const ImageLibrary* images = ImageLibrary::Get();
    if (!images)
        return Error {fmt::format("no icon: SDL_image cannot be loaded to read {}", file.string())};
    SdlSurface icon = MakeSurface(images->load(file.c_str()));
    if (!icon)
        return Error {fmt::format("no icon: cannot read {}: {}", file.string(), SDL_GetError())};
    return icon;
}

Result<std::unique_ptr<WindowHost>> WindowHost::Create(Options options)
{
    if (options.width <= 0 || options.height <= 0)
        return Error {fmt::format("window: size {}x{} is empty", options.width, options.height)};
    std::optional<SystemAllocationsScope> systemAllocations(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Error {fmt::format("no display to open a window on ({})", SDL_GetError())};
    auto video = std::make_unique<VideoSubsystem>();
    if (!IsDisplayDriver(SDL_GetCurrentVideoDriver()))
        return Error {"no display to open a window on (neither an X11 nor a Wayland display is reachable)"};

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SdlWindow window(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options.width, options.height, flags),
        &SDL_DestroyWindow);
    if (!window)
        return Error {
            fmt::format("window: cannot open a {}x{} window: {}", options.width, options.height, SDL_GetError())};

    // A window without its icon still plays: the desktop shows a generic one.
    if (Result<SdlSurface> icon = LoadWindowIcon(options.paths.AssetsDir()); icon)
        SDL_SetWindowIcon(window.get(), icon.Value().get());
    else
        Log::Warning("window: {}", icon.GetError().message);

    SdlRendererHandle sdlRenderer = MakeRenderer(window.get(), options.renderer);
    if (!sdlRenderer)
        return Error {fmt::format("window: no renderer can draw the window: {}", SDL_GetError())};
    systemAllocations.reset();

    Result<std::unique_ptr<FontLibrary>> fonts = FontLibrary::Find();
    if (!fonts)
        return fonts.GetError();

    EngineConfig config;
    config.paths = options.paths;
    config.settings = std::move(options.settings);
    config.seed = options.seed;
    config.bridge = std::move(options.bridge);
    config.inMemoryStore = options.inMemoryStore;
    Result<std::unique_ptr<Engine>> engine = Engine::Create(std::move(config));
    if (!engine)
        return engine.GetError();

    std::unique_ptr<WindowHost> host(new WindowHost(std::move(video), std::move(window), std::move(sdlRenderer),
        std::move(fonts.Value()), std::move(engine.Value()), options.framesPerSecond));
    host->InstallAudio(options.audio);
    Log::Info("window: {}x{} on the {} renderer", options.width, options.height, host->RendererName());
    return host;
}

WindowHost::WindowHost(std::unique_ptr<VideoSubsystem> videoSubsystem, SdlWindow createdWindow,
    SdlRendererHandle createdRenderer, std::unique_ptr<FontLibrary> fontLibrary, std::unique_ptr<Engine> createdEngine,
    double framesPerSecond)
    : video(std::move(videoSubsystem))
    , window(std::move(createdWindow))
    , sdlRenderer(std::move(createdRenderer))
    , fonts(std::move(fontLibrary))
    , engine(std::move(createdEngine))
    , input(*engine)
    , pacer(framesPerSecond)
{
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(sdlRenderer.get(), &outputWidth, &outputHeight);
    renderer = std::make_unique<Renderer>(sdlRenderer.get(), outputWidth, outputHeight, fonts.get());
    software = RendererName() == "software";
    UpdateGeometry();
}

WindowHost::~WindowHost()
{
    // The engine first: its sound card stops pulling, its workers are joined and the game's
    // nodes go while the renderer that drew them still exists.
    engine.reset();
    renderer.reset();
    fonts.reset();
    sdlRenderer.reset();
    window.reset();
}

void WindowHost::InstallAudio(AudioOutput output)
{
    if (output == AudioOutput::Device) {
        Result<std::unique_ptr<SdlAudioDevice>> device = SdlAudioDevice::Open(engine->Mixer(), {});
        if (device) {
            engine->SetAudioDevice(std::move(device.Value()));
            return;
        }
        Log::Warning("{}; the game runs without sound", device.GetError().message);
    }
    silent = true;
    engine->SetAudioDevice(std::make_unique<NullAudioDevice>(engine->Mixer()));
}

std::string WindowHost::RendererName() const
{
    SDL_RendererInfo info {};
    if (SDL_GetRendererInfo(sdlRenderer.get(), &info) != 0 || !info.name)
        return "unknown";
    return info.name;
}

void WindowHost::Run(const std::function<bool()>& stop)
{
    while (!(stop && stop())) {
        if (!Step())
            return;
    }
}

bool WindowHost::Step()
{
    const int wait = ActivePacer().MillisecondsUntilDue(FramePacer::Clock::now());
    SDL_Event event;
    // Sleeping here, not in a spin, is what keeps an idle game off the processor.
    if (SDL_WaitEventTimeout(&event, wait) != 0) {
        Handle(event);
        HandlePendingEvents();
    }
    if (closeRequested)
        return false;
    const auto now = FramePacer::Clock::now();
    if (FramePacer& active = ActivePacer(); active.Due(now))
        Frame(active.BeginFrame(now));
    return !closeRequested;
}

void WindowHost::HandlePendingEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        Handle(event);
}

void WindowHost::Handle(const SDL_Event& event)
{
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_MINIMIZED)
            minimized = true;
        else if (event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN)
            minimized = false;
    }
    switch (input.Handle(event)) {
    case WindowInput::Outcome::Quit:
        closeRequested = true;
        break;
    case WindowInput::Outcome::Resized:
        UpdateGeometry();
        needsDraw = true;
        renderer->ForgetDrawnFrame(); // the window's surface may be a new one
        break;
    case WindowInput::Outcome::Redraw:
        needsDraw = true;
        renderer->ForgetDrawnFrame();
        break;
    case WindowInput::Outcome::None:
        break;
    }
}

void WindowHost::UpdateGeometry()
{
    WindowGeometry geometry;
    SDL_GetWindowSize(window.get(), &geometry.windowWidth, &geometry.windowHeight);
    SDL_GetRendererOutputSize(sdlRenderer.get(), &geometry.outputWidth, &geometry.outputHeight);
    renderer->SetOutputSize(geometry.outputWidth, geometry.outputHeight);
    geometry.transform = renderer->Transform();
    input.SetGeometry(geometry);
}

void WindowHost::PushClick(Vec2 canvas) const
{
    const Vec2 at = input.Geometry().ToWindow(canvas);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event {};
        event.button.type = type;
        event.button.windowID = SDL_GetWindowID(window.get());
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<int>(at.x);
        event.button.y = static_cast<int>(at.y);
        SDL_PushEvent(&event);
    }
}

void WindowHost::Frame(double seconds)
{
    lastFrame.began = FramePacer::Clock::now();
    const std::uint64_t presentedBefore = framesPresented;
    engine->RunFrame(seconds);
    ++framesRun;
    DrawIfChanged();
    lastFrame.presented = framesPresented != presentedBefore;
    lastFrame.ended = FramePacer::Clock::now();
}

bool WindowHost::InBackground() const { return minimized || input.Focus() == std::optional<bool>(false); }

void WindowHost::DrawIfChanged()
{
    if (InBackground())
        return;
    if (!needsDraw && engine->GetScene().Version() == drawnVersion)
        return;
    Draw();
    Present();
    if (++framesPresented == 1)
        Log::Info("window: first frame presented");
}

void WindowHost::Present()
{
    SystemAllocationsScope systemAllocations;
    // Drawn into the window's own surface: only the pixels that changed go to the display,
    // not the whole surface each frame, which on a software display costs more than the drawing.
    if (const std::optional<SDL_Rect> changed = renderer->ChangedArea(); changed && software) {
        SDL_RenderFlush(sdlRenderer.get());
        if (changed->w > 0 && changed->h > 0)
            SDL_UpdateWindowSurfaceRects(window.get(), &*changed, 1);
        return;
    }
    SDL_RenderPresent(sdlRenderer.get());
}

void WindowHost::Draw()
{
    Scene& scene = engine->GetScene();
    const DrawList& list = scene.BuildDrawList();
    SystemAllocationsScope systemAllocations; // the GL driver's, as it meets new textures and shapes
    renderer->Draw(list);
    drawnVersion = scene.Version();
    needsDraw = false;
}

Result<SdlSurface> WindowHost::Capture()
{
    Draw();
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(sdlRenderer.get(), &width, &height);
    SdlSurface surface = MakeSurface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface)
        return Error {fmt::format("window: cannot make a {}x{} surface: {}", width, height, SDL_GetError())};
    // Read before presenting: after a present the back buffer's contents are undefined.
    SystemAllocationsScope systemAllocations;
    if (SDL_RenderReadPixels(sdlRenderer.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch)
        != 0)
        return Error {fmt::format("window: cannot read the window's pixels: {}", SDL_GetError())};
    SDL_RenderPresent(sdlRenderer.get());
    ++framesPresented;
    return surface;
}
