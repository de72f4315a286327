// A window beside the main one that shows one outside address without the
// bridge, as a command asks the window framework for it: opened hidden on an
// address of exactly one https host, shown on request, and ended by the
// navigation to an address of a scheme of the program's, which reaches the
// main page as an event. The command describes it; the framework knows no
// window of its own but "main".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ondri {

struct AuxiliaryWindow {
  std::string label;
  std::string title;
  int width = 800;  // logical pixels of the content
  int height = 600;
  std::string url;
  // The one host `url` may have, over https; any other address is refused
  // with `refusal` as the message.
  std::string allowed_host;
  std::string refusal;
  // A navigation to an address of this scheme ends the window: it is refused,
  // the main window is sent `finished_event` with `finished_payload(address)`
  // (compact JSON) and the window closes.
  std::string finish_scheme;
  std::string finished_event;
  std::function<std::string(std::string_view address)> finished_payload;
};

}  // namespace ondri
