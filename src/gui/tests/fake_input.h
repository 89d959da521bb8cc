// Mouse and keyboard input sent to the X server through the XTest extension, as a user's
// would arrive; for tests under Xvfb. Kept apart so X's macros stay out of the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/geometry.h"

namespace gui {

class FakeInput {
 public:
  FakeInput();
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  // The display and the XTest calls are there.
  bool Ok() const;
  // Finds the top-level window with this title; positions are then relative to it.
  bool Locate(const std::string& title);
  void MoveTo(Position position);
  void Button(bool press);
  // `key` is an X key symbol name such as "space" or "Return".
  void Key(const std::string& key, bool press);
  // Presses the keys of a chord such as "Shift_L+Tab" in order and lets go of them
  // backwards; a chord of one key ("Return") is that key pressed and let go.
  void Chord(const std::string& chord);
  // Sends the located window a key event directly, as the server's auto-repeat does for a
  // held key (XTest will not press a key that is down). `time` should grow from call to
  // call: GLFW drops a press with the time of the one before as an input method duplicate.
  void SendKey(const std::string& key, bool press, unsigned long time);
  // The keyboard goes to a second top-level window in a corner of the screen, as after
  // Alt+Tab or a click on another program; the keys in `letGo`, held down since the
  // located window had the keyboard, are let go there.
  void FocusElsewhere(const std::vector<std::string>& letGo = {});
  // The keyboard comes back to the located window, as after Alt+Tab back.
  void FocusBack();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gui
