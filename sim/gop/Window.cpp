// The window back end: shows the frame buffer scaled to fit (aspect kept)
// and turns the host keyboard and mouse into key records and pointer state.
// Built with SDL2 when its development files are installed; without them
// every window call reports that no window can be had. SDL is opened only
// when a window is asked for: linked in, it and the forty-odd libraries it
// needs would load into every headless run before main.
#include "sim/gop/Gop.h"

#include <cstdlib>

#include "sim/console/Console.h"
#include "sim/core/SimCore.h"

#ifdef ORN_HAVE_SDL2

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

namespace {

// Runs one host window by polling: WindowPoll drains the SDL events into the keyboard and pointer,
// then presents the frame if it changed or the window needs repainting. The window's state lives
// in mWindow, and SDL is called only through the pointers in mSdl, so LoadSdl must succeed first;
// a non-null Window implies that it did. Present records where the frame was drawn, and ToFrame
// uses that rectangle to turn mouse positions into frame pixels.
constexpr int kPumpIntervalMs = 4;
// Caps presenting at 1000 / 16 = 62.5 frames a second; a present happens only in a poll that also
// pumps, so the real interval can be longer.
constexpr int kPresentIntervalMs = 16;

// The default value means that no window is open. CloseWindow assigns it after destroying what the
// pointers own.
struct WINDOW {
  SDL_Window *Window = nullptr;
  SDL_Renderer *Renderer = nullptr;
  SDL_Texture *Texture = nullptr;
  // The size the texture was created with. A mode change shows as a difference from the frame's
  // size and makes Present build a new texture.
  uint32_t TextureWidth = 0;
  uint32_t TextureHeight = 0;
  // FrameGeneration() at the last present; any other value now means there is something new to
  // show.
  uint64_t ShownGeneration = 0;
  // Forces a present although the frame itself is unchanged. It starts true so that the first
  // frame appears.
  bool Exposed = true;
  std::chrono::steady_clock::time_point LastPump;
  std::chrono::steady_clock::time_point LastPresent;
  SDL_Rect Target = {0, 0, 0, 0}; // where the frame is drawn, in window coordinates
};

WINDOW mWindow;

// The SDL functions the window uses, found in the library when it is opened.
// clang-format off
#define ORN_SDL_FUNCTIONS(X) \
  X(CreateRenderer) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(GetDisplayUsableBounds) \
  X(GetError) \
  X(GetRendererOutputSize) \
  X(GetWindowSize) \
  X(InitSubSystem) \
  X(PollEvent) \
  X(QuitSubSystem) \
  X(RenderClear) \
  X(RenderCopy) \
  X(RenderPresent) \
  X(SetHint) \
  X(SetRenderDrawColor) \
  X(ShowCursor) \
  X(UpdateTexture)
// clang-format on
struct SDL_LIBRARY {
  // Set on the first attempt whatever its outcome, so a failed load is not tried again.
  bool Tried = false;
  bool Loaded = false;
// Makes one pointer for each listed function, typed from SDL's own header. decltype does not
// evaluate its operand, so naming the function here creates no link dependency on the library.
#define ORN_SDL_MEMBER(Name) decltype(&::SDL_##Name) Name = nullptr;
  ORN_SDL_FUNCTIONS(ORN_SDL_MEMBER)
#undef ORN_SDL_MEMBER
};

SDL_LIBRARY mSdl;

// Resolves the library on the first call and answers from the stored result afterwards. Error may
// be null; otherwise it is filled on each failed call, including those that only see the stored
// result.
bool LoadSdl(std::string *Error) {
  if (!mSdl.Tried) {
    mSdl.Tried = true;
    // Kept open for the rest of the process, as a linked library would be.
    void *Library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    bool Found = Library != nullptr;
// The lookups stop at the first missing symbol, so Loaded is true only when all listed pointers
// are set. A new SDL call must be added to the list before it can be used.
#define ORN_SDL_FIND(Name)                                                                         \
  if (Found) {                                                                                     \
    mSdl.Name = reinterpret_cast<decltype(mSdl.Name)>(dlsym(Library, "SDL_" #Name));               \
    Found = mSdl.Name != nullptr;                                                                  \
  }
    ORN_SDL_FUNCTIONS(ORN_SDL_FIND)
#undef ORN_SDL_FIND
    mSdl.Loaded = Found;
  }
  if (!mSdl.Loaded && Error != nullptr) {
    *Error = "SDL: libSDL2-2.0.so.0 cannot be loaded (install libsdl2-2.0-0)";
  }
  return mSdl.Loaded;
}

// Looks at the environment only, so it can run before SDL is loaded. A display variable set to the
// empty string counts as unset.
bool DisplayPresent() {
  const char *X = std::getenv("DISPLAY");
  const char *Wayland = std::getenv("WAYLAND_DISPLAY");
  // SDL's own window-less video drivers: tests run window boots with them.
  const char *Driver = std::getenv("SDL_VIDEODRIVER");
  bool Offscreen = Driver != nullptr &&
                   (std::strcmp(Driver, "offscreen") == 0 || std::strcmp(Driver, "dummy") == 0);
  return (X != nullptr && *X != 0) || (Wayland != nullptr && *Wayland != 0) || Offscreen;
}

long MsSince(std::chrono::steady_clock::time_point Then) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - Then)
      .count();
}

// The frame scaled into the window with its aspect ratio kept.
SDL_Rect FitRect(int WindowWidth, int WindowHeight, uint32_t Width, uint32_t Height) {
  // With an empty frame or window the whole window is returned, which keeps the divisions below
  // away from zero.
  SDL_Rect Rect = {0, 0, WindowWidth, WindowHeight};
  if (Width == 0 || Height == 0 || WindowWidth <= 0 || WindowHeight <= 0) {
    return Rect;
  }
  // The smaller ratio makes both sides fit: an 800 x 600 frame in a 1600 x 900 window gives
  // min(2.0, 1.5) = 1.5, so 1200 x 900 with x = 200 and y = 0.
  double Scale = std::min((double)WindowWidth / Width, (double)WindowHeight / Height);
  // At least one pixel each way, since truncation could turn a very flat picture into nothing and
  // leave ToFrame without a size to divide by.
  Rect.w = std::max(1, (int)(Width * Scale));
  Rect.h = std::max(1, (int)(Height * Scale));
  Rect.x = (WindowWidth - Rect.w) / 2;
  Rect.y = (WindowHeight - Rect.h) / 2;
  return Rect;
}

void Present() {
  uint32_t Width = FrameWidth();
  uint32_t Height = FrameHeight();
  mSdl.SetRenderDrawColor(mWindow.Renderer, 0, 0, 0, 255);
  mSdl.RenderClear(mWindow.Renderer);
  if (Width != 0 && Height != 0) {
    // A texture's size is fixed when it is created, so a new frame size needs a new texture.
    if (mWindow.Texture == nullptr || mWindow.TextureWidth != Width ||
        mWindow.TextureHeight != Height) {
      if (mWindow.Texture != nullptr) {
        mSdl.DestroyTexture(mWindow.Texture);
      }
      // SDL reads this hint when a texture is created, so it has to be set before CreateTexture.
      mSdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
      // SDL's RGB888 is a 32-bit word with the top byte unused, the same layout as FramePixels(),
      // so the upload needs no conversion.
      mWindow.Texture = mSdl.CreateTexture(mWindow.Renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, (int)Width, (int)Height);
      mWindow.TextureWidth = Width;
      mWindow.TextureHeight = Height;
    }
    if (mWindow.Texture != nullptr) {
      // The pitch is in bytes: four for each pixel, with no padding between rows.
      mSdl.UpdateTexture(mWindow.Texture, nullptr, FramePixels(), (int)(Width * 4));
      int OutWidth = 0, OutHeight = 0;
      mSdl.GetRendererOutputSize(mWindow.Renderer, &OutWidth, &OutHeight);
      SDL_Rect Target = FitRect(OutWidth, OutHeight, Width, Height);
      mSdl.RenderCopy(mWindow.Renderer, mWindow.Texture, nullptr, &Target);
      // Drawing uses output pixels, but mouse events arrive in window coordinates. The two differ
      // on a high-DPI display, so the rectangle is worked out a second time for ToFrame.
      int WindowWidth = 0, WindowHeight = 0;
      mSdl.GetWindowSize(mWindow.Window, &WindowWidth, &WindowHeight);
      mWindow.Target = FitRect(WindowWidth, WindowHeight, Width, Height);
    }
  }
  mSdl.RenderPresent(mWindow.Renderer);
  mWindow.ShownGeneration = FrameGeneration();
  mWindow.Exposed = false;
  mWindow.LastPresent = std::chrono::steady_clock::now();
}

// Window coordinates to frame-buffer pixels.
void ToFrame(int X, int Y, int32_t *FrameX, int32_t *FrameY) {
  const SDL_Rect &T = mWindow.Target;
  // No frame has been presented yet, so there is no scale to apply.
  if (T.w <= 0 || T.h <= 0) {
    *FrameX = X;
    *FrameY = Y;
    return;
  }
  // Multiplying before dividing keeps the precision, in 64 bits so that it cannot overflow. With
  // an 800 x 600 frame drawn at {200, 0, 1200, 900}, X = 800 gives 600 * 800 / 1200 = 400.
  // Positions over the black bars fall outside the frame and are clamped to its nearest edge.
  int64_t Fx = (int64_t)(X - T.x) * FrameWidth() / T.w;
  int64_t Fy = (int64_t)(Y - T.y) * FrameHeight() / T.h;
  *FrameX = (int32_t)std::clamp<int64_t>(Fx, 0, std::max<int64_t>(0, (int64_t)FrameWidth() - 1));
  *FrameY = (int32_t)std::clamp<int64_t>(Fy, 0, std::max<int64_t>(0, (int64_t)FrameHeight() - 1));
}

// Returns the name OnKey hands to ParseKeyName, or null for a key without one, which OnKey then
// tries as a printable character.
const char *NamedKey(SDL_Keycode Sym) {
  switch (Sym) {
  case SDLK_ESCAPE:
    return "esc";
  case SDLK_F1:
    return "f1";
  case SDLK_F2:
    return "f2";
  case SDLK_F3:
    return "f3";
  case SDLK_F4:
    return "f4";
  case SDLK_F5:
    return "f5";
  case SDLK_F6:
    return "f6";
  case SDLK_F7:
    return "f7";
  case SDLK_F8:
    return "f8";
  case SDLK_F9:
    return "f9";
  case SDLK_F10:
    return "f10";
  case SDLK_F11:
    return "f11";
  case SDLK_F12:
    return "f12";
  case SDLK_RETURN:
  // The keypad's Enter shares the name of the main one, so the two cannot be told apart later.
  case SDLK_KP_ENTER:
    return "enter";
  case SDLK_TAB:
    return "tab";
  case SDLK_BACKSPACE:
    return "backspace";
  case SDLK_UP:
    return "up";
  case SDLK_DOWN:
    return "down";
  case SDLK_LEFT:
    return "left";
  case SDLK_RIGHT:
    return "right";
  case SDLK_HOME:
    return "home";
  case SDLK_END:
    return "end";
  case SDLK_PAGEUP:
    return "pageup";
  case SDLK_PAGEDOWN:
    return "pagedown";
  case SDLK_INSERT:
    return "insert";
  case SDLK_DELETE:
    return "delete";
  case SDLK_PAUSE:
    return "pause";
  case SDLK_LSHIFT:
    return "lshift";
  case SDLK_RSHIFT:
    return "rshift";
  case SDLK_LCTRL:
    return "lctrl";
  case SDLK_RCTRL:
    return "rctrl";
  case SDLK_LALT:
    return "lalt";
  case SDLK_RALT:
    return "ralt";
  case SDLK_LGUI:
    return "llogo";
  case SDLK_RGUI:
    return "rlogo";
  case SDLK_APPLICATION:
    return "menu";
  case SDLK_CAPSLOCK:
    return "capslock";
  case SDLK_NUMLOCKCLEAR:
    return "numlock";
  case SDLK_SCROLLLOCK:
    return "scrolllock";
  default:
    return nullptr;
  }
}

// Spells the key as text and lets ParseKeyName build the record: A with the left Shift held
// becomes "lshift+a", because SDL's keycode is that of the unshifted key.
void OnKey(const SDL_KeyboardEvent &Event) {
  SDL_Keycode Sym = Event.keysym.sym;
  Uint16 Mod = Event.keysym.mod;
  std::string Name;
  if (const char *Named = NamedKey(Sym)) {
    Name = Named;
  } else if (Sym >= 0x20 && Sym < 0x7F) {
    // SDL's keycodes in this range are the ASCII codes, so 0x61 gives "a".
    Name = std::string(1, (char)Sym);
  } else {
    return;
  }
  std::string Prefix;
  if (Mod & KMOD_LSHIFT)
    Prefix += "lshift+";
  if (Mod & KMOD_RSHIFT)
    Prefix += "rshift+";
  if (Mod & KMOD_LCTRL)
    Prefix += "lctrl+";
  if (Mod & KMOD_RCTRL)
    Prefix += "rctrl+";
  if (Mod & KMOD_LALT)
    Prefix += "lalt+";
  if (Mod & KMOD_RALT)
    Prefix += "ralt+";
  if (Mod & KMOD_LGUI)
    Prefix += "llogo+";
  if (Mod & KMOD_RGUI)
    Prefix += "rlogo+";
  KEY_RECORD Key;
  std::string Error;
  // A combination the parser refuses is dropped, and its message with it.
  if (ParseKeyName(Prefix + Name, &Key, &Error)) {
    PushKey(Key);
  }
}

void OnEvent(const SDL_Event &Event) {
  int32_t X, Y;
  switch (Event.type) {
  case SDL_QUIT:
    CloseWindow();
    EndBoot(BootEnded::Halted, "window closed");
  case SDL_WINDOWEVENT:
    // Window events are not told apart: a resize, an uncovering or a mere focus change each cost
    // one repaint at most.
    mWindow.Exposed = true;
    break;
  case SDL_KEYDOWN:
    OnKey(Event.key);
    break;
  case SDL_MOUSEMOTION:
    ToFrame(Event.motion.x, Event.motion.y, &X, &Y);
    PointerMoveTo(X, Y);
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    // The pointer is moved before the button changes, so a click counts at its own position even
    // if no motion event came first.
    ToFrame(Event.button.x, Event.button.y, &X, &Y);
    PointerMoveTo(X, Y);
    uint32_t Button = 0;
    if (Event.button.button == SDL_BUTTON_LEFT) {
      Button = PointerLeft;
    } else if (Event.button.button == SDL_BUTTON_RIGHT) {
      Button = PointerRight;
    } else if (Event.button.button == SDL_BUTTON_MIDDLE) {
      Button = PointerMiddle;
    }
    // Other buttons, such as the side buttons, leave Button at 0 and only move the pointer.
    if (Button != 0) {
      PointerButton(Button, Event.type == SDL_MOUSEBUTTONDOWN);
    }
    break;
  }
  case SDL_MOUSEWHEEL:
    if (Event.wheel.y != 0) {
      // A flipped wheel reports its steps with the opposite sign; negating them gives one
      // direction for both settings.
      PointerWheel(Event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -Event.wheel.y
                                                                   : Event.wheel.y);
    }
    break;
  default:
    break;
  }
}

} // namespace

// Proves that a display can be opened by starting the video subsystem and stopping it again. SDL
// counts these calls, so an open window keeps its subsystem.
bool WindowAvailable() {
  if (!DisplayPresent() || !LoadSdl(nullptr)) {
    return false;
  }
  if (mSdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return false;
  }
  mSdl.QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

// A call while the window is open succeeds and changes nothing. Error must not be null, as the
// failure paths write through it.
bool OpenWindow(std::string *Error) {
  if (mWindow.Window != nullptr) {
    return true;
  }
  if (!DisplayPresent()) {
    *Error = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return false;
  }
  if (!LoadSdl(Error)) {
    return false;
  }
  if (mSdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *Error = std::string("SDL: ") + mSdl.GetError();
    return false;
  }
  int Width = 1024, Height = 768;
  SDL_Rect Usable;
  if (mSdl.GetDisplayUsableBounds(0, &Usable) == 0) {
    // Takes at most nine tenths of the usable area and never enlarges: 1280 x 640 gives min(1.0,
    // 1.125, 0.75) = 0.75, a 768 x 576 window.
    double Scale = std::min({1.0, Usable.w * 0.9 / Width, Usable.h * 0.9 / Height});
    Width = (int)(Width * Scale);
    Height = (int)(Height * Scale);
  }
  mWindow.Window =
      mSdl.CreateWindow("orn-board", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width, Height,
                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (mWindow.Window != nullptr) {
    // The software renderer scales a frame buffer well enough and loads no
    // GL driver into the process.
    mWindow.Renderer = mSdl.CreateRenderer(mWindow.Window, -1, SDL_RENDERER_SOFTWARE);
  }
  // Catches both failures, as Renderer also stays null when there is no window. The message is
  // fetched before CloseWindow makes further SDL calls that could replace it.
  if (mWindow.Renderer == nullptr) {
    *Error = std::string("SDL: ") + mSdl.GetError();
    CloseWindow();
    return false;
  }
  mWindow.LastPump = mWindow.LastPresent = std::chrono::steady_clock::now();
  mWindow.Exposed = true;
  return true;
}

// Destroys the texture and renderer before the window they belong to. Each pointer is tested, so
// it also serves a half-opened window, and with none open it makes no SDL call.
void CloseWindow() {
  if (mWindow.Texture != nullptr) {
    mSdl.DestroyTexture(mWindow.Texture);
  }
  if (mWindow.Renderer != nullptr) {
    mSdl.DestroyRenderer(mWindow.Renderer);
  }
  if (mWindow.Window != nullptr) {
    // The video subsystem stays up: quitting it unloads the X libraries it
    // opened, and the leak checker could no longer tell whose memory it saw.
    mSdl.DestroyWindow(mWindow.Window);
  }
  // Clears the texture size, the generation and the target as well, so a later OpenWindow inherits
  // nothing stale.
  mWindow = WINDOW();
}

bool WindowOpen() {
  return mWindow.Window != nullptr;
}

void WindowPoll() {
  // Polls that come too soon return here, so callers may poll in a tight loop at little cost.
  if (mWindow.Window == nullptr || MsSince(mWindow.LastPump) < kPumpIntervalMs) {
    return;
  }
  mWindow.LastPump = std::chrono::steady_clock::now();
  SDL_Event Event;
  // The window is tested again each round because handling an event can close it.
  while (mWindow.Window != nullptr && mSdl.PollEvent(&Event)) {
    OnEvent(Event);
  }
  // A change that comes too early is not lost: Exposed and ShownGeneration are updated only by
  // Present, so a later poll still sees it.
  if (mWindow.Window != nullptr && MsSince(mWindow.LastPresent) >= kPresentIntervalMs &&
      (mWindow.Exposed || mWindow.ShownGeneration != FrameGeneration())) {
    Present();
  }
}

// The wish is not stored: without an open window the call has no effect, and a window opened later
// does not pick it up.
void WindowShowCursor(bool Visible) {
  if (mWindow.Window != nullptr) {
    mSdl.ShowCursor(Visible ? SDL_ENABLE : SDL_DISABLE);
  }
}

} // namespace sim

#else // no SDL2

namespace sim {

bool WindowAvailable() {
  return false;
}
bool OpenWindow(std::string *Error) {
  *Error = "built without SDL2 (install libsdl2-dev)";
  return false;
}
// OpenWindow never succeeds in this build, so there is nothing to close, pump or hide. The empty
// bodies let callers do without a build switch.
void CloseWindow() {}
bool WindowOpen() {
  return false;
}
void WindowPoll() {}
void WindowShowCursor(bool) {}

} // namespace sim

#endif
