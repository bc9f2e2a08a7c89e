#include "engine/backend/sdl/window_input.h"
#include "engine/runtime/engine.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/scroll_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

/// An engine with one button, and the translator between window events and it, on a window
/// of the given size in window units and in pixels.
class WindowInputFixture : public testing::Test {
protected:
    void SetUp() override
    {
        EngineConfig config;
        config.inMemoryStore = true;
        Result<std::unique_ptr<Engine>> made = Engine::Create(std::move(config));
        ASSERT_TRUE(made.Ok()) << made.GetError().message;
        engine = std::move(made.Value());
        Node& node = engine->GetScene().Root().AddChild("Play");
        node.SetSizeDelta({400, 200}); // centred on the canvas: x 340..740, y 860..1060
        node.AddWidget<Image>();
        clicked = node.AddWidget<Button>().OnClick([this] { ++clicks; });
        pointerDowns = engine->OnPointerDown([this] { ++downs; });
        focusChanges = engine->OnFocusChanged([this](bool hasFocus) { focusSeen.push_back(hasFocus); });
        input = std::make_unique<WindowInput>(*engine);
        SetWindow(540, 960, 540, 960);
    }

    void SetWindow(int width, int height, int outputWidth, int outputHeight)
    {
        input->SetGeometry({width, height, outputWidth, outputHeight, CanvasTransform::Fit(outputWidth, outputHeight)});
    }

    void Mouse(Uint32 type, int x, int y, Uint32 which = 0)
    {
        SDL_Event event {};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion = {type, 0, 1, which, 0, x, y, 0, 0};
        } else {
            event.button.type = type;
            event.button.which = which;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = x;
            event.button.y = y;
        }
        input->Handle(event);
    }

    void Finger(Uint32 type, SDL_FingerID id, float x, float y)
    {
        SDL_Event event {};
        event.tfinger.type = type;
        event.tfinger.fingerId = id;
        event.tfinger.x = x;
        event.tfinger.y = y;
        input->Handle(event);
    }

    WindowInput::Outcome Window(Uint8 what)
    {
        SDL_Event event {};
        event.window.type = SDL_WINDOWEVENT;
        event.window.event = what;
        return input->Handle(event);
    }

    void Key(SDL_Keycode key, Uint8 repeat = 0)
    {
        SDL_Event event {};
        event.key.type = SDL_KEYDOWN;
        event.key.repeat = repeat;
        event.key.keysym.sym = key;
        input->Handle(event);
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<WindowInput> input;
    Subscription clicked;
    Subscription pointerDowns;
    Subscription focusChanges;
    int clicks = 0;
    int downs = 0;
    std::vector<bool> focusSeen;
};

} // namespace

TEST(WindowGeometry, MapsWindowPointsOntoTheLetterboxedCanvas)
{
    struct Case {
        const char* what;
        int width, height, outputWidth, outputHeight;
        float x, y;
        Vec2 expected;
    };
    for (const Case& c : {
             Case {"portrait at half scale", 540, 960, 540, 960, 270, 480, {540, 960}},
             Case {"corner", 540, 960, 540, 960, 0, 0, {0, 0}},
             // A square window: the canvas is 562.5 wide, centred, with bars of 218.75 each side.
             Case {"bars at the sides", 1000, 1000, 1000, 1000, 218.75f, 0, {0, 0}},
             Case {"on a side bar", 1000, 1000, 1000, 1000, 100, 500, {-228, 960}},
             // A window of a taller shape than the canvas: bars above and below.
             Case {"bars above and below", 540, 1200, 540, 1200, 270, 120, {540, 0}},
             // High DPI: 540x960 units, twice the pixels; a unit point still lands the same.
             Case {"high-DPI display", 540, 960, 1080, 1920, 270, 480, {540, 960}},
             Case {"high-DPI corner", 540, 960, 1080, 1920, 540, 960, {1080, 1920}},
         }) {
        SCOPED_TRACE(c.what);
        const WindowGeometry geometry {
            c.width, c.height, c.outputWidth, c.outputHeight, CanvasTransform::Fit(c.outputWidth, c.outputHeight)};
        const Vec2 point = geometry.ToCanvas(c.x, c.y);
        EXPECT_NEAR(point.x, c.expected.x, 0.05f);
        EXPECT_NEAR(point.y, c.expected.y, 0.05f);
        const Vec2 back = geometry.ToWindow(point);
        EXPECT_NEAR(back.x, c.x, 0.05f) << "a click lands where the canvas point is";
        EXPECT_NEAR(back.y, c.y, 0.05f);
    }
}

TEST_F(WindowInputFixture, MouseClickReachesTheButtonAndCountsAsAPress)
{
    SetWindow(1000, 1000, 2000, 2000); // square and high-DPI: letterboxed and scaled
    // The canvas centre (540, 960) is the window's centre.
    Mouse(SDL_MOUSEBUTTONDOWN, 500, 500);
    EXPECT_EQ(downs, 1) << "a press tells the engine, which the game uses for its audio session";
    Mouse(SDL_MOUSEBUTTONUP, 500, 500);
    EXPECT_EQ(clicks, 1);

    // Pressing on the button and dragging off it before letting go is no click.
    Mouse(SDL_MOUSEBUTTONDOWN, 500, 500);
    Mouse(SDL_MOUSEMOTION, 500, 900);
    Mouse(SDL_MOUSEBUTTONUP, 500, 900);
    EXPECT_EQ(clicks, 1);
    // Outside the button.
    Mouse(SDL_MOUSEBUTTONDOWN, 300, 100);
    Mouse(SDL_MOUSEBUTTONUP, 300, 100);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(downs, 3);
}

TEST_F(WindowInputFixture, OnePointerWhetherMouseOrFinger)
{
    Finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f);
    // The pointer events a touch screen also sends, and SDL's own made-up ones, do not press again.
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 480);
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 480, SDL_TOUCH_MOUSEID);
    Finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f); // a second finger is not the pointer
    EXPECT_EQ(downs, 1);
    Finger(SDL_FINGERUP, 8, 0.1f, 0.1f);
    EXPECT_TRUE(engine->Pointer().IsDown()) << "only the first finger lifts the pointer";
    Finger(SDL_FINGERUP, 7, 0.5f, 0.5f);
    Mouse(SDL_MOUSEBUTTONUP, 270, 480);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(engine->Pointer().IsDown());

    // The mouse alone works the same afterwards.
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 480);
    Mouse(SDL_MOUSEBUTTONUP, 270, 480);
    EXPECT_EQ(clicks, 2);
}

TEST_F(WindowInputFixture, FocusChangesReachTheEngineOnceAndEndAPress)
{
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Mouse(SDL_MOUSEBUTTONDOWN, 270, 480);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(engine->Pointer().IsDown()) << "the release goes to another window";
    Mouse(SDL_MOUSEBUTTONUP, 270, 480);
    EXPECT_EQ(clicks, 0);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(focusSeen, (std::vector<bool> {true, false, true}));
}

TEST_F(WindowInputFixture, KeysAndWindowEventsDoWhatTheHostAndGameExpect)
{
    int backs = 0;
    int pauses = 0;
    Key(SDLK_ESCAPE); // no action set yet: nothing happens, nothing breaks
    input->SetBackAction([&] { ++backs; });
    input->SetPauseAction([&] { ++pauses; });
    Key(SDLK_ESCAPE);
    Key(SDLK_ESCAPE, 1); // held down: the repeats are not more presses
    Key(SDLK_AC_BACK);
    Key(SDLK_SPACE);
    Key(SDLK_a);
    EXPECT_EQ(backs, 2);
    EXPECT_EQ(pauses, 1);

    EXPECT_EQ(Window(SDL_WINDOWEVENT_CLOSE), WindowInput::Outcome::Quit);
    EXPECT_EQ(Window(SDL_WINDOWEVENT_SIZE_CHANGED), WindowInput::Outcome::Resized);
    EXPECT_EQ(Window(SDL_WINDOWEVENT_EXPOSED), WindowInput::Outcome::Redraw);
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    EXPECT_EQ(input->Handle(quit), WindowInput::Outcome::Quit);
}

TEST_F(WindowInputFixture, TypedTextAndTheEraseKeyReachTheTextBox)
{
    std::string text;
    int erases = 0;
    SDL_Event typed {};
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "红a");
    input->Handle(typed); // no action set yet
    input->SetTextAction([&](std::string_view piece) { text += piece; });
    input->SetEraseAction([&] { ++erases; });
    input->Handle(typed);
    Key(SDLK_BACKSPACE);
    Key(SDLK_BACKSPACE, 1); // held down: it goes on erasing
    EXPECT_EQ(text, "红a");
    EXPECT_EQ(erases, 2);
}

TEST_F(WindowInputFixture, TheMouseWheelScrollsTheListUnderTheMouseAndTheMouseDragsIt)
{
    Node& view = engine->GetScene().Root().AddChild("List");
    view.SetLayout({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1080, 600}}); // the top of the canvas: y 0..600
    auto& list = view.AddWidget<ScrollList>();
    ASSERT_TRUE(list.Open([] { return std::make_unique<Node>("Row"); }, 100, 150, {}).Ok());
    const auto wheel = [this](int notches, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
        SDL_Event event {};
        event.wheel.type = SDL_MOUSEWHEEL;
        event.wheel.y = notches;
        event.wheel.direction = direction;
        input->Handle(event);
    };
    Mouse(SDL_MOUSEMOTION, 270, 100); // canvas y 200, over the list
    wheel(-2);
    EXPECT_EQ(list.Offset(), 300) << "towards the user: down the list";
    wheel(-1, SDL_MOUSEWHEEL_FLIPPED);
    EXPECT_EQ(list.Offset(), 150) << "natural scrolling reports the other way round";
    Mouse(SDL_MOUSEMOTION, 270, 480); // over the button, off the list
    wheel(-2);
    EXPECT_EQ(list.Offset(), 150);

    Mouse(SDL_MOUSEBUTTONDOWN, 270, 250); // canvas y 500
    Mouse(SDL_MOUSEMOTION, 270, 150);
    Mouse(SDL_MOUSEMOTION, 270, 100); // up by 300 canvas units in all
    Mouse(SDL_MOUSEBUTTONUP, 270, 100);
    EXPECT_EQ(list.Offset(), 450);
    EXPECT_EQ(clicks, 0);
}
