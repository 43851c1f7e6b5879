#include "display/sdl_window.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "base/units.h"
#include "display/framebuffer.h"
#include "display/palette.h"
#include "display/presenter_link.h"

namespace dubrec {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::milliseconds(20);  // 50 frames per second
// GrSetMode gives up on a window that has not opened by then.
constexpr auto kOpenTimeout = std::chrono::seconds(10);
// Keys not yet read; like a PC keyboard buffer, later presses are dropped.
constexpr size_t kKeyBufferSize = 16;
constexpr int kKeyEscape = 27;
constexpr int kKeyExtended = 0x100;

void prepare_sdl() {
  // SDL would turn Ctrl-C into a quit event; the program keeps its own signal handling.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The screen is blitted in software; without this SDL would put an OpenGL texture behind
  // the window surface, loading a GL driver for nothing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetMainReady();
}

// SDL's video system, started once on the main thread and kept until the window closes. An
// X server resets when its last client leaves, and a connection made during the reset is
// refused; so the connection of the availability check is the one the window uses.
bool video_held = false;

bool shows_no_window(const char* driver) {
  for (const char* hidden : {"offscreen", "dummy", "evdev"})
    if (driver && SDL_strcmp(driver, hidden) == 0) return true;
  return false;
}

bool hold_video(std::string& error) {
  if (video_held) return true;
  prepare_sdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("could not start the video system: ") + SDL_GetError();
    return false;
  }
  video_held = true;
  // Without a display SDL may settle for a driver that draws into memory only.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (shows_no_window(driver)) {
    error = std::string("no display to open a window on (SDL video driver ") + driver + ")";
    release_sdl_video();
    return false;
  }
  return true;
}

bool is_modifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

int key_code(const SDL_Keysym& key) {
  if (key.sym >= 0 && key.sym < 0x80) return int(key.sym);
  return kKeyExtended + int(key.scancode);
}

class SdlWindow : public presenter_link::ScreenWindow {
 public:
  explicit SdlWindow(std::string title) : title_(std::move(title)) {}

  // Program thread.
  std::string open() override {
    std::unique_lock lock(mutex_);
    if (state_ == State::open) return {};
    state_ = State::requested;
    changed_.notify_all();
    bool settled = changed_.wait_for(
        lock, kOpenTimeout, [&] { return state_ == State::open || state_ == State::failed; });
    if (!settled) return "the window did not open in time";
    return state_ == State::open ? std::string() : open_error_;
  }

  bool is_open() override {
    std::lock_guard lock(mutex_);
    return state_ == State::open;
  }

  bool read_key(int& key) override {
    std::unique_lock lock(mutex_);
    if (state_ != State::open) return false;
    changed_.wait(lock, [&] { return !keys_.empty(); });
    key = keys_.front();
    keys_.pop_front();
    return true;
  }

  bool key_waiting(bool& waiting) override {
    std::lock_guard lock(mutex_);
    if (state_ != State::open) return false;
    waiting = !keys_.empty();
    return true;
  }

  // Main thread, from start to end of the program.
  int run(const std::function<int()>& program) {
    int code = 0;
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        code = program();
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      program_done_ = true;
      changed_.notify_all();
    });
    serve_until_program_ends();
    worker.join();
    close_window();
    if (failure) std::rethrow_exception(failure);
    return code;
  }

 private:
  enum class State { closed, requested, open, failed };

  // Waits on our own condition until the next frame is due (or the program asks for the
  // window or ends), then takes what SDL has queued. SDL's own event wait is not used: it
  // wakes itself through a second X connection, and that wake-up can reach the server
  // after the window is gone, which Xlib answers by ending the process.
  void serve_until_program_ends() {
    Clock::time_point next_frame = Clock::now();
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        auto asked = [&] { return program_done_ || state_ == State::requested; };
        if (state_ == State::open)
          changed_.wait_until(lock, next_frame, asked);
        else
          changed_.wait(lock, asked);
        if (program_done_) return;
        if (state_ == State::requested) {
          lock.unlock();
          std::string error;
          bool opened = open_window(error);
          lock.lock();
          state_ = opened ? State::open : State::failed;
          open_error_ = error;
          changed_.notify_all();
          if (!opened) continue;
        }
      }
      handle_queued_events();
      if (Clock::now() >= next_frame) {
        present();
        next_frame += kFrameInterval;
        if (next_frame < Clock::now()) next_frame = Clock::now() + kFrameInterval;
      }
    }
  }

  bool open_window(std::string& error) {
    if (!hold_video(error)) return false;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kScreenWidth, kScreenHeight, SDL_WINDOW_SHOWN);
    if (window_) {
      indexed_ =
          SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 8, SDL_PIXELFORMAT_INDEX8);
    }
    if (!window_ || !indexed_ || !load_palette()) {
      error = std::string("could not open the window: ") + SDL_GetError();
      close_window();
      return false;
    }
    present();
    return true;
  }

  bool load_palette() {
    SDL_Color colours[kScreenColors];
    for (int i = 0; i < kScreenColors; ++i)
      colours[i] = {kPalette[size_t(i)].r, kPalette[size_t(i)].g, kPalette[size_t(i)].b, 255};
    return SDL_SetPaletteColors(indexed_->format->palette, colours, 0, kScreenColors) == 0;
  }

  void close_window() {
    if (indexed_) SDL_FreeSurface(indexed_);
    if (window_) SDL_DestroyWindow(window_);
    indexed_ = nullptr;
    window_ = nullptr;
    release_sdl_video();
  }

  void handle_queued_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      handle_event(event);
  }

  void handle_event(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN && !event.key.repeat && !is_modifier(event.key.keysym.sym))
      push_key(key_code(event.key.keysym));
    if (event.type == SDL_QUIT) push_key(kKeyEscape);
  }

  void push_key(int key) {
    std::lock_guard lock(mutex_);
    if (keys_.size() < kKeyBufferSize) keys_.push_back(key);
    changed_.notify_all();
  }

  void present() {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    if (SDL_LockSurface(indexed_) != 0) return;
    copy_screen(static_cast<uint8_t*>(indexed_->pixels), size_t(indexed_->pitch));
    SDL_UnlockSurface(indexed_);
    SDL_BlitSurface(indexed_, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(window_);
  }

  std::string title_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::closed;
  std::string open_error_;
  bool program_done_ = false;
  std::deque<int> keys_;
  // Main thread only.
  SDL_Window* window_ = nullptr;
  SDL_Surface* indexed_ = nullptr;
};

// Makes the window known to the graphics layer for the length of one run.
class ActiveWindowScope {
 public:
  explicit ActiveWindowScope(presenter_link::ScreenWindow& window) {
    presenter_link::set_active_window(&window);
  }
  ~ActiveWindowScope() { presenter_link::set_active_window(nullptr); }
  ActiveWindowScope(const ActiveWindowScope&) = delete;
  ActiveWindowScope& operator=(const ActiveWindowScope&) = delete;
};

}  // namespace

bool sdl_video_starts() {
  std::string ignored;
  return hold_video(ignored);
}

void release_sdl_video() {
  if (!video_held) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  video_held = false;
}

int run_in_sdl_window(const std::string& title, const std::function<int()>& program) {
  SdlWindow window(title);
  ActiveWindowScope scope(window);
  return window.run(program);
}

}  // namespace dubrec
