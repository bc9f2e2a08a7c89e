/*
 * Turns SDL events into pointer, key and focus calls, and converts points between window units,
 * output pixels and the canvas. Handle takes each event and returns what is left for its caller to
 * do: quit, take in a new size or redraw. One press is followed at a time: owner says whether the
 * mouse or a finger holds it, and presses, moves and releases from the other are dropped until
 * Release or a loss of focus ends it. Points are converted with the stored geometry, so that has
 * to be current before events are handled.
 */
#include "engine/backend/sdl/window_input.h"

#include "engine/runtime/engine.h"

// With a window 540 wide, an output 1080 wide, scale 2 and offset 40, window x 270 is pixel 540
// and canvas x (540 - 40) / 2 = 250.
Vec2 WindowGeometry::ToCanvas(float windowX, float windowY) const
{
    // Window coordinates to output pixels first: on a high-DPI display one window unit covers
    // several pixels.
    const float pixelX = windowX * static_cast<float>(outputWidth) / static_cast<float>(std::max(windowWidth, 1));
    const float pixelY = windowY * static_cast<float>(outputHeight) / static_cast<float>(std::max(windowHeight, 1));
    // A scale of zero or less counts as 1, which keeps the division below finite.
    const float scale = transform.scale > 0 ? transform.scale : 1;
    return {(pixelX - transform.offsetX) / scale, (pixelY - transform.offsetY) / scale};
}

// Undoes ToCanvas step by step: canvas x 250 at scale 2 and offset 40 is pixel 540, which is 270
// in a window half as wide as its output.
Vec2 WindowGeometry::ToWindow(Vec2 canvas) const
{
    const float pixelX = canvas.x * transform.scale + transform.offsetX;
    const float pixelY = canvas.y * transform.scale + transform.offsetY;
    return {pixelX * static_cast<float>(windowWidth) / static_cast<float>(std::max(outputWidth, 1)),
        pixelY * static_cast<float>(windowHeight) / static_cast<float>(std::max(outputHeight, 1))};
}

WindowInput::WindowInput(Engine& engine)
    : engine(engine)
{
}

WindowInput::Outcome WindowInput::Handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        return Outcome::Quit;
    case SDL_WINDOWEVENT:
        return HandleWindowEvent(event.window);
    case SDL_KEYDOWN:
        HandleKey(event.key);
        return Outcome::None;
    case SDL_TEXTINPUT:
        if (typed)
            typed(event.text.text);
        return Outcome::None;
    case SDL_MOUSEBUTTONDOWN:
        // Presses SDL makes up from touches come as finger events too.
        if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID && owner == Owner::None)
            Press(Owner::Mouse,
                geometry.ToCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
        return Outcome::None;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return Outcome::None;
        // Kept up to date with no button held too, because wheel events scroll at this point.
        mousePoint = geometry.ToCanvas(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        if (owner == Owner::Mouse)
            engine.Pointer().Move(mousePoint);
        return Outcome::None;
    case SDL_MOUSEWHEEL: {
        // Natural-scrolling settings flip the reported direction; the notches follow the
        // fingers either way.
        const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0F : 1.0F;
        if (event.wheel.which != SDL_TOUCH_MOUSEID)
            engine.Pointer().Scroll(mousePoint, static_cast<float>(event.wheel.y) * flip);
        return Outcome::None;
    }
    // After a loss of focus has cancelled the press, owner is None, so a late release is ignored
    // here and no Up follows the Cancel.
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID && owner == Owner::Mouse)
            Release(geometry.ToCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
        return Outcome::None;
    case SDL_FINGERDOWN:
        // A second finger is ignored while the first is down; the stored id ties later motion and
        // release to the finger that pressed.
        if (owner == Owner::None) {
            finger = event.tfinger.fingerId;
            Press(Owner::Finger, FingerPoint(event.tfinger));
        }
        return Outcome::None;
    case SDL_FINGERMOTION:
        if (owner == Owner::Finger && event.tfinger.fingerId == finger)
            engine.Pointer().Move(FingerPoint(event.tfinger));
        return Outcome::None;
    case SDL_FINGERUP:
        if (owner == Owner::Finger && event.tfinger.fingerId == finger)
            Release(FingerPoint(event.tfinger));
        return Outcome::None;
    default:
        return Outcome::None;
    }
}

// Callers check that owner is None first. A mouse press also moves the wheel's point, in case no
// motion came before it.
void WindowInput::Press(Owner by, Vec2 canvasPoint)
{
    owner = by;
    if (by == Owner::Mouse)
        mousePoint = canvasPoint;
    engine.Pointer().Down(canvasPoint);
    engine.NotifyPointerDown();
}

void WindowInput::Release(Vec2 canvasPoint)
{
    owner = Owner::None;
    engine.Pointer().Up(canvasPoint);
}

WindowInput::Outcome WindowInput::HandleWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        return Outcome::Quit;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        return Outcome::Resized;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
        return Outcome::Redraw;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SetFocus(true);
        return Outcome::None;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SetFocus(false);
        return Outcome::None;
    default:
        return Outcome::None;
    }
}

void WindowInput::HandleKey(const SDL_KeyboardEvent& event)
{
    // Held down, the erase key goes on erasing.
    if (event.keysym.sym == SDLK_BACKSPACE) {
        if (erase)
            erase();
        return;
    }
    // Without this, holding space would flip the pause over and over.
    if (event.repeat != 0)
        return;
    switch (event.keysym.sym) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        if (back)
            back();
        break;
    case SDLK_SPACE:
        if (togglePause)
            togglePause();
        break;
    default:
        break;
    }
}

void WindowInput::SetFocus(bool hasFocus)
{
    // Window managers may repeat a focus event; the game hears of each change once.
    if (focus == hasFocus)
        return;
    focus = hasFocus;
    if (!hasFocus && owner != Owner::None) {
        // The release will go to another window: end the press here without a click.
        owner = Owner::None;
        engine.Pointer().Cancel();
    }
    // Told last, so a press is already cancelled when the engine hears that focus went.
    engine.NotifyFocus(hasFocus);
}

// In a window 540 wide, x 0.5 becomes 270 window units, not pixels, since ToCanvas does the
// high-DPI step itself.
Vec2 WindowInput::FingerPoint(const SDL_TouchFingerEvent& event) const
{
    // Fingers come normalised to the window, 0 to 1 on each axis.
    return geometry.ToCanvas(
        event.x * static_cast<float>(geometry.windowWidth), event.y * static_cast<float>(geometry.windowHeight));
}
