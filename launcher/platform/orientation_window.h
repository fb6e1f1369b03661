#pragma once
// OrientationWindow: the front end's orientation prompt: a picture, a title line,
// a message, a left and a right button. Texts are shown as they are given (plain
// text; line breaks break lines). The window's buttons call the actions set here.
//
// Requires: main thread only.

#include <functional>
#include <string>

namespace zevo {

class OrientationWindow {
 public:
  struct Content {
    std::string title;
    std::string message;
    std::string pictureName;  // an image of the launcher's resources; unknown = none
    std::string leftButton;
    std::string rightButton;
  };

  virtual ~OrientationWindow() = default;
  virtual void setActions(std::function<void()> leftClicked, std::function<void()> rightClicked) = 0;
  virtual void fill(const Content& content) = 0;
  // Centres the window and brings it to the front without activating the launcher.
  virtual void show() = 0;
  virtual void hide() = 0;
};

}  // namespace zevo
