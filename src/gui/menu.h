// The window's main menu, drawn by the toolkit as a bar above the content. Items of a
// menu may be replaced at run time; call MainMenu::Refresh afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

struct MenuItem {
  std::string Label;
  std::function<void()> Action;
  bool Disabled = false;
};

struct Menu {
  std::string Label;
  std::vector<std::shared_ptr<MenuItem>> Items;
  void Refresh();
};

struct MainMenu {
  std::vector<std::shared_ptr<Menu>> Items;
  void Refresh();
};

std::shared_ptr<MenuItem> NewMenuItem(std::string label, std::function<void()> action);
std::shared_ptr<Menu> NewMenu(std::string label, std::vector<std::shared_ptr<MenuItem>> items);
std::shared_ptr<MainMenu> NewMainMenu(std::vector<std::shared_ptr<Menu>> menus);

// The letter (upper case) that opens each title with Alt: its first letter not taken by
// an earlier title, else its next free one; 0 when none is free.
std::vector<char> MenuMnemonics(const std::vector<std::string>& titles);

}  // namespace gui
