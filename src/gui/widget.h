// Widgets: objects whose drawing is done by a renderer holding canvas objects, plus the
// optional capabilities a widget can have (disable, tap, focus and keys, hover, scroll).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/object.h"

namespace gui {

struct PointEvent {
  Position position;  // relative to the widget
  Position absolute;  // relative to the canvas
};

struct MouseEvent {
  Position position;
  Position absolute;
};

// Key names: "Space", "Return", "Enter", "Tab", "Escape", "Up", "Down", "Left",
// "Right", "BackSpace", "Delete", "Home", "End", "PageUp", "PageDown". The window keeps
// "F10", "Alt", the letters "A" to "Z" and "" (any other key) for its menu bar; widgets
// never get them.
struct KeyEvent {
  std::string name;
  bool shift = false;
  // Sent again by the keyboard's auto-repeat while the key is held.
  bool repeat = false;
  // Alt is held with the key.
  bool alt = false;
};

struct ScrollEvent {
  Position position;
  float dx = 0;
  float dy = 0;  // positive scrolls the content down (towards its start)
};

class WidgetRenderer {
 public:
  virtual ~WidgetRenderer() = default;
  virtual void Layout(gui::Size size) = 0;
  virtual gui::Size MinSize() = 0;
  // Brings the objects up to date with the widget's state.
  virtual void Refresh() = 0;
  // The primitives and containers drawn, first drawn first.
  virtual std::vector<CanvasObjectPtr> Objects() = 0;
  virtual void Destroy() {}
};

class Widget : public CanvasObject {
 public:
  ~Widget() override;

  // Called once, on first use; the toolkit then parents the objects to the widget
  // and calls the renderer's Refresh.
  virtual std::unique_ptr<WidgetRenderer> CreateRenderer() = 0;
  WidgetRenderer& Renderer();

  gui::Size MinSize() override;
  void Resize(gui::Size size) override;
  void Refresh() override;
  std::vector<CanvasObjectPtr> Children() override;
  // Refreshes the renderer when the theme changed since its last refresh; the window
  // calls it before laying out a frame, so colours are the theme's at drawing time.
  void RefreshIfThemeChanged();

 private:
  std::unique_ptr<WidgetRenderer> renderer_;
  std::uint64_t themeGeneration_ = 0;
};

class Disableable {
 public:
  virtual ~Disableable() = default;
  virtual void Enable() = 0;
  virtual void Disable() = 0;
  virtual bool Disabled() const = 0;
};

class Tappable {
 public:
  virtual ~Tappable() = default;
  virtual void Tapped(const PointEvent& event) = 0;
};

// Tab moves focus over visible, enabled focusable widgets in tree order.
class Focusable {
 public:
  virtual ~Focusable() = default;
  virtual void FocusGained() = 0;
  virtual void FocusLost() = 0;
  virtual void TypedRune(char32_t rune) = 0;
  virtual void TypedKey(const KeyEvent& event) = 0;
};

class Hoverable {
 public:
  virtual ~Hoverable() = default;
  virtual void MouseIn(const MouseEvent& event) = 0;
  virtual void MouseMoved(const MouseEvent& event) = 0;
  virtual void MouseOut() = 0;
};

class Scrollable {
 public:
  virtual ~Scrollable() = default;
  virtual void Scrolled(const ScrollEvent& event) = 0;
};

// A widget with the usual enable/disable state; Enable and Disable refresh it.
class DisableableWidget : public Widget, public Disableable {
 public:
  void Enable() override;
  void Disable() override;
  bool Disabled() const override { return disabled_; }

 private:
  bool disabled_ = false;
};

// A renderer holding a fixed list of objects with no layout of its own beyond
// resizing them all to the widget's size; handy for small custom widgets.
class SimpleRenderer : public WidgetRenderer {
 public:
  explicit SimpleRenderer(std::vector<CanvasObjectPtr> objects) : objects_(std::move(objects)) {}
  void Layout(gui::Size size) override;
  gui::Size MinSize() override;
  void Refresh() override;
  std::vector<CanvasObjectPtr> Objects() override { return objects_; }

 protected:
  std::vector<CanvasObjectPtr> objects_;
};

}  // namespace gui
