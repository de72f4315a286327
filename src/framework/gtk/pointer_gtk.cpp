// The main view's mouse: the back and forward buttons, and the context menu.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "framework/gtk/app_impl.hpp"

namespace ondri::framework {

bool context_menu_keeps(WebKitContextMenuAction action, bool editable) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return editable;
    default:
      return false;
  }
}

namespace {

// X numbers the mouse's back and forward buttons 8 and 9; WebKit hands them
// to the page as the primary button, where they would click whatever lies
// under the pointer. They go to the page as the DOM's buttons 3 and 4 instead,
// at the element under the pointer, as a browser delivers them.
constexpr const char* kSideButtonScript = R"JS(
const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
if (target) target.dispatchEvent(new MouseEvent(type, {
  bubbles: true, cancelable: true, composed: true, view: window,
  button, buttons: type === "mousedown" ? (button === 3 ? 8 : 16) : 0, clientX: x, clientY: y,
}));)JS";

gboolean on_side_button(GtkWidget*, GdkEventButton* event, gpointer user) {
  if (event->button != 8 && event->button != 9) return FALSE;
  // A double press arrives as a press and a second press event; only plain
  // presses and releases become page events.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  auto* win = static_cast<GtkAppWindow*>(user);
  if (!win->view_) return TRUE;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "type", "s",
                        event->type == GDK_BUTTON_PRESS ? "mousedown" : "mouseup");
  g_variant_dict_insert(&dict, "button", "i", event->button == 8 ? 3 : 4);
  g_variant_dict_insert(&dict, "x", "d", event->x);
  g_variant_dict_insert(&dict, "y", "d", event->y);
  webkit_web_view_call_async_javascript_function(win->view_, kSideButtonScript, -1,
                                                 g_variant_dict_end(&dict), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  return TRUE;
}

// The page cancels the menu everywhere but on text fields and `.selectable`
// text; where it lets one through, WebKit's browser menu (Back, Reload, which
// would restart the whole interface, Inspect) is cut down to what fits the
// text: Copy on selected text, the editing entries in a text field.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  std::vector<WebKitContextMenuItem*> kept;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator) {
      // Only between two kept entries.
      if (!kept.empty() && !webkit_context_menu_item_is_separator(kept.back()))
        kept.push_back(static_cast<WebKitContextMenuItem*>(g_object_ref(item)));
      continue;
    }
    if (context_menu_keeps(webkit_context_menu_item_get_stock_action(item), editable))
      kept.push_back(static_cast<WebKitContextMenuItem*>(g_object_ref(item)));
  }
  while (!kept.empty() && webkit_context_menu_item_is_separator(kept.back())) {
    g_object_unref(kept.back());
    kept.pop_back();
  }
  webkit_context_menu_remove_all(menu);
  for (auto* item : kept) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  return kept.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

}  // namespace

void connect_pointer_extras(GtkAppWindow& win) {
  g_signal_connect(win.view_, "button-press-event", G_CALLBACK(on_side_button), &win);
  g_signal_connect(win.view_, "button-release-event", G_CALLBACK(on_side_button), &win);
  g_signal_connect(win.view_, "context-menu", G_CALLBACK(on_context_menu), &win);
}

}  // namespace ondri::framework
